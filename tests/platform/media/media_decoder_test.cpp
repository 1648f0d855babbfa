// Decoding files made here with ffmpeg: the common audio and video containers decode to
// 16 kHz mono, and everything that is not a local media container is refused. Hostile
// files (tests/data/media/hostile) decode or fail, each in a child process so that a
// crash or the peak memory shows.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "base/uuid.h"
#include "platform/media/media_decoder.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

class MediaDecoderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("murvel-media-" + Uuid::random().str());
    fs::create_directories(folder_);
    const std::string tone = " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
    const std::string video = " -f lavfi -i color=c=black:s=64x48:r=10:d=2 ";
    struct Make {
      const char* name;
      std::string args;
    } makes[] = {
        {"tone.wav", tone + "-ac 2 -c:a pcm_s16le"},
        {"tone.mp3", tone + "-c:a libmp3lame"},
        {"tone.ogg", tone + "-ar 48000 -c:a libopus"},
        {"tone.m4a", tone + "-c:a aac"},
        {"clip.mp4", video + tone + "-c:v mpeg4 -c:a aac -shortest"},
        {"silent-video.mp4", video + "-c:v mpeg4"},
    };
    for (const auto& m : makes) {
      const std::string cmd =
          "ffmpeg -nostdin -loglevel error -y" + m.args + " '" + (folder_ / m.name).string() + "'";
      available_ = available_ && std::system(cmd.c_str()) == 0;
    }
    // Two MP3s joined, the second with one channel and half the rate: the frames change
    // their layout and rate mid-stream.
    if (available_) {
      for (const char* part : {" -ac 2", " -ar 22050 -ac 1", " -ar 48000 -ac 2"}) {
        const std::string cmd = "ffmpeg -nostdin -loglevel error -y" + tone + part + " -c:a libmp3lame '" +
                                (folder_ / "part.mp3").string() + "' && cat '" + (folder_ / "part.mp3").string() +
                                "' >> '" + (folder_ / "joined.mp3").string() + "'";
        available_ = available_ && std::system(cmd.c_str()) == 0;
      }
    }
    std::ofstream(folder_ / "notes.txt") << "Nur ein Text, keine Audiodaten.\n";
    std::ofstream(folder_ / "list.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\ntone.wav\n#EXT-X-ENDLIST\n";
    std::ofstream(folder_ / "list.ffconcat") << "ffconcat version 1.0\nfile 'tone.wav'\n";
    // An M4A cut in half: its index (written at the end) is gone.
    if (available_) {
      const auto size = fs::file_size(folder_ / "tone.m4a");
      fs::copy_file(folder_ / "tone.m4a", folder_ / "cut.m4a");
      fs::resize_file(folder_ / "cut.m4a", size / 2);
      // A WAV cut in half keeps the audio before the cut.
      fs::copy_file(folder_ / "tone.wav", folder_ / "cut.wav");
      fs::resize_file(folder_ / "cut.wav", fs::file_size(folder_ / "tone.wav") / 2);
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void SetUp() override {
    if (!available_) GTEST_SKIP() << "ffmpeg with libmp3lame, libopus and aac is needed";
  }
  static fs::path file(const char* name) { return folder_ / name; }

  static inline fs::path folder_;
  static inline bool available_ = true;
};

// How a decode in a child process ended.
struct Outcome {
  bool ended = false;        // the child exited by itself (no signal, no time-out)
  int error = 0;             // the MediaDecodeError's code, 0 when it decoded
  std::int64_t samples = 0;  // when it decoded
  bool finite = false;       // every sample a finite number
  long peakMegabytes = 0;
};

Outcome decodeInChild(const fs::path& file) {
  int link[2];
  if (pipe(link) != 0) return {};
  const pid_t child = fork();
  if (child < 0) {
    close(link[0]);
    close(link[1]);
    return {};
  }
  if (child == 0) {
    close(link[0]);
    std::int64_t report[3] = {0, 0, 1};
    try {
      const std::vector<float> samples = FfmpegMediaDecoder().decodeTo16kMonoFloat(file);
      report[1] = static_cast<std::int64_t>(samples.size());
      for (float x : samples) report[2] = report[2] && std::isfinite(x);
    } catch (const MediaDecodeError& e) {
      report[0] = e.code();
    } catch (...) {
      report[0] = -1;
    }
    const bool sent = write(link[1], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    _exit(sent ? 0 : 1);
  }
  close(link[1]);
  Outcome out;
  std::int64_t report[3] = {};
  // Generous: the decodes here take well under a second each, a few seconds on a busy machine.
  pollfd ready{link[0], POLLIN, 0};
  const bool answered = poll(&ready, 1, 180000) == 1 && read(link[0], report, sizeof report) == sizeof report;
  if (!answered) kill(child, SIGKILL);
  close(link[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  out.ended = answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.error = static_cast<int>(report[0]);
  out.samples = report[1];
  out.finite = report[2] != 0;
  out.peakMegabytes = usage.ru_maxrss / 1024;
  return out;
}

// A 16 kHz mono 16-bit WAV whose data chunk holds `seconds` of a tone, then `padding`
// zero bytes after the chunk (sparse: they take no disk).
void writeWav(const fs::path& path, std::uint32_t seconds, std::uintmax_t padding) {
  auto le = [](std::ofstream& o, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) o.put(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const std::uint32_t data = seconds * 16000 * 2;
  {
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4);
    le(o, 36 + data, 4);
    o.write("WAVEfmt ", 8);
    le(o, 16, 4), le(o, 1, 2), le(o, 1, 2), le(o, 16000, 4), le(o, 32000, 4), le(o, 2, 2), le(o, 16, 2);
    o.write("data", 4);
    le(o, data, 4);
    for (std::uint32_t i = 0; i < data / 2; ++i)
      le(o, static_cast<std::uint32_t>(static_cast<std::int16_t>(4096 * std::sin(i * 0.17))) & 0xffff, 2);
  }
  fs::resize_file(path, 44 + data + padding);
}

float rms(const std::vector<float>& s) {
  double sum = 0;
  for (float x : s) sum += double(x) * x;
  return s.empty() ? 0.f : static_cast<float>(std::sqrt(sum / double(s.size())));
}

TEST_F(MediaDecoderTest, ContainersDecodeToSixteenKilohertzMono) {
  FfmpegMediaDecoder decoder;
  for (const char* name : {"tone.wav", "tone.mp3", "tone.ogg", "tone.m4a", "clip.mp4"}) {
    std::vector<float> samples = decoder.decodeTo16kMonoFloat(file(name));
    // Two seconds, give or take the codecs' padding.
    EXPECT_NEAR(static_cast<double>(samples.size()), 32000.0, 1600.0) << name;
    // A full-scale sine of ffmpeg's default amplitude 1/8: RMS 0.088.
    EXPECT_NEAR(rms(samples), 0.088f, 0.02f) << name;
  }
}

TEST_F(MediaDecoderTest, RefusesWhatIsNotALocalMediaContainer) {
  FfmpegMediaDecoder decoder;
  struct Case {
    const char* name;
    MediaDecodeError::Code code;
  } cases[] = {
      {"silent-video.mp4", MediaDecodeError::noAudioTrack},
      {"notes.txt", MediaDecodeError::unreadable},
      {"list.m3u8", MediaDecodeError::unreadable},
      {"list.ffconcat", MediaDecodeError::unreadable},
      {"cut.m4a", MediaDecodeError::unreadable},
      {"missing.wav", MediaDecodeError::unreadable},
  };
  for (const auto& c : cases) {
    try {
      decoder.decodeTo16kMonoFloat(file(c.name));
      ADD_FAILURE() << c.name << " decoded";
    } catch (const MediaDecodeError& e) {
      EXPECT_EQ(e.code(), c.code) << c.name;
    }
  }
  // A folder is no file either.
  EXPECT_THROW(decoder.decodeTo16kMonoFloat(folder_), MediaDecodeError);
}

TEST_F(MediaDecoderTest, ATruncatedWavKeepsItsFirstHalf) {
  std::vector<float> samples = FfmpegMediaDecoder().decodeTo16kMonoFloat(file("cut.wav"));
  EXPECT_NEAR(static_cast<double>(samples.size()), 16000.0, 800.0);
}

TEST_F(MediaDecoderTest, AudioOverTheLimitIsRefusedBeforeDecoding) {
  for (const char* name : {"tone.wav", "tone.ogg", "clip.mp4"}) {
    try {
      FfmpegMediaDecoder(16000).decodeTo16kMonoFloat(file(name));
      ADD_FAILURE() << name << " decoded";
    } catch (const MediaDecodeError& e) {
      EXPECT_EQ(e.code(), MediaDecodeError::tooLong) << name;
    }
  }
  EXPECT_EQ(MediaDecoder::kMaxSamples, 172800000u);
}

TEST(MediaDecoderHostileTest, EachFileDecodesOrFailsWithinBoundedMemory) {
  const fs::path folder = fs::path(MURVEL_TEST_DATA_DIR) / "media" / "hostile";
  // The named ones; every other file of the folder (what fuzzing found) may either decode
  // or fail, but never crash or take more memory.
  struct Case {
    const char* name;
    int error;             // 0: decodes
    std::int64_t samples;  // when it decodes, about this many
  } cases[] = {
      // Frames switch from two channels to one; the whole stream decodes.
      {"mp3-swr-null-588B.mp3", 0, 2485},
      {"mp3-swr-null-b-4262B.mp3", 0, 10080},
      // Headers claiming a rate of 1.4 GHz.
      {"aiff-huge-rate-60B.aiff", MediaDecodeError::formatSetup, 0},
      {"aiff-huge-rate-106B-2GB.aiff", MediaDecodeError::formatSetup, 0},
      {"au-huge-rate-168B.au", MediaDecodeError::formatSetup, 0},
  };
  std::set<std::string> named;
  for (const Case& c : cases) {
    named.insert(c.name);
    const Outcome out = decodeInChild(folder / c.name);
    ASSERT_TRUE(out.ended) << c.name;
    EXPECT_EQ(out.error, c.error) << c.name;
    if (c.error == 0) {
      EXPECT_NEAR(static_cast<double>(out.samples), static_cast<double>(c.samples), 300.0) << c.name;
      EXPECT_TRUE(out.finite) << c.name;
    }
    EXPECT_LT(out.peakMegabytes, 256) << c.name;
  }
  int others = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (named.count(name) || entry.path().extension() == ".md") continue;
    ++others;
    const Outcome out = decodeInChild(entry.path());
    ASSERT_TRUE(out.ended) << name;
    EXPECT_GE(out.error, 0) << name;
    if (out.error == 0) {
      EXPECT_LT(out.samples, 16000 * 60) << name;
      EXPECT_TRUE(out.finite) << name;
    }
    EXPECT_LT(out.peakMegabytes, 256) << name;
  }
  EXPECT_GT(others, 0);
}

TEST_F(MediaDecoderTest, JoinedMp3sOfOtherLayoutsAndRatesDecodeWhole) {
  const Outcome out = decodeInChild(file("joined.mp3"));
  ASSERT_TRUE(out.ended);
  EXPECT_EQ(out.error, 0);
  // Three parts of two seconds, give or take each part's padding.
  EXPECT_NEAR(static_cast<double>(out.samples), 96000.0, 4800.0);
}

TEST_F(MediaDecoderTest, FillerAfterTheDataChunkIsNotScannedToTheEnd) {
  // The data chunk holds one second; eight gigabytes of zeros follow, which a demuxer
  // reads chunk header by chunk header, eight bytes at a time, for many minutes.
  const fs::path wav = file("claims-1s-body-8GB.wav");
  writeWav(wav, 1, std::uintmax_t{8} << 30);
  const Outcome out = decodeInChild(wav);
  fs::remove(wav);
  ASSERT_TRUE(out.ended);
  EXPECT_EQ(out.error, 0);
  EXPECT_NEAR(static_cast<double>(out.samples), 16000.0, 800.0);
}

TEST_F(MediaDecoderTest, TheBufferIsReservedFromTheStatedLength) {
  // Grown by doubling, 100 s would have taken room for 120 s (and the old buffer with it).
  const fs::path wav = file("long.wav");
  writeWav(wav, 100, 0);
  const std::vector<float> samples = FfmpegMediaDecoder().decodeTo16kMonoFloat(wav);
  fs::remove(wav);
  EXPECT_NEAR(static_cast<double>(samples.size()), 1600000.0, 1600.0);
  EXPECT_LE(samples.capacity(), samples.size() + MediaDecoder::kSampleRate * 2);
}

TEST(MediaDecoderTimeLimitTest, GrowsWithTheFileAndItsStatedLength) {
  using std::chrono::seconds;
  struct Case {
    std::uintmax_t bytes;
    double statedSeconds;
    seconds limit;
  } cases[] = {
      {1000, 0, seconds(30)},
      {std::uintmax_t{100} << 20, 0, seconds(230)},
      // Three hours of a voice memo in 8 MB: time for decoding all of it.
      {std::uintmax_t{8} << 20, 3 * 3600, seconds(600)},
      {std::uintmax_t{100} << 30, 0, seconds(600)},
      {1000, -5, seconds(30)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FfmpegMediaDecoder::timeLimitFor(c.bytes, c.statedSeconds), c.limit) << c.bytes << " " << c.statedSeconds;
}

TEST_F(MediaDecoderTest, ADecodePastItsTimeLimitIsAborted) {
  for (const char* name : {"tone.wav", "tone.mp3"}) {
    try {
      FfmpegMediaDecoder(MediaDecoder::kMaxSamples, std::chrono::seconds(0)).decodeTo16kMonoFloat(file(name));
      ADD_FAILURE() << name << " decoded";
    } catch (const MediaDecodeError& e) {
      EXPECT_EQ(e.code(), MediaDecodeError::aborted) << name;
    }
  }
}

}  // namespace
}  // namespace murvel
