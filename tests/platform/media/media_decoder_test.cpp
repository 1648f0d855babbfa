// Decoding files made here with ffmpeg: the common audio and video containers decode to
// 16 kHz mono, and everything that is not a local media container is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace murvel
