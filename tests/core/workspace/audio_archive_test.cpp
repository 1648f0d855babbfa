#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "core/workspace/audio_archive.h"
#include "temp_dir.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDirTest;

class AudioArchiveTest : public TempDirTest {
protected:
  fs::path archiveDir() const { return dir_ / "AudioArchive"; }
  AudioArchiveStore store() const { return AudioArchiveStore(archiveDir()); }
  // A file in the archive whose modification time lies `age` seconds before `now`.
  fs::path fileAged(const std::string& name, std::int64_t age, TimePoint now) const {
    fs::create_directories(archiveDir());
    fs::path p = archiveDir() / name;
    writeFileAtomically(p, std::string(44, '\0'));
    auto when = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - age;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    return p;
  }
};

std::string handBuiltHeader(std::uint32_t dataBytes) {
  auto le32 = [](std::uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  };
  return "RIFF" + le32(36 + dataBytes) + "WAVE" + "fmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) +
         le32(16000) + le32(32000) + std::string("\x02\x00\x10\x00", 4) + "data" + le32(dataBytes);
}

TEST_F(AudioArchiveTest, OneSampleFileIsByteExact) {
  const float half = 0.5f;
  std::string bytes = AudioArchiveStore::encodeWAV16kMono({&half, 1});
  EXPECT_EQ(bytes, handBuiltHeader(2) + std::string("\x00\x40", 2));  // 16383.5 away from zero: 16384

  Uuid id = Uuid::random();
  std::string name = store().savePCM16kMono({&half, 1}, id);
  EXPECT_EQ(name, id.str() + ".wav");
  EXPECT_EQ(*readFile(archiveDir() / name), bytes);
  EXPECT_EQ(fs::file_size(archiveDir() / name), 46u);
}

TEST_F(AudioArchiveTest, ClampingAndRounding) {
  const float samples[] = {1.0f, 2.0f, -1.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), -0.5f, 0.0f};
  const std::int16_t expected[] = {32767, 32767, -32767, -32767, 32767, -16384, 0};
  std::string bytes = AudioArchiveStore::encodeWAV16kMono(samples);
  ASSERT_EQ(bytes.size(), 44u + 2 * std::size(samples));
  for (size_t i = 0; i < std::size(samples); ++i) {
    auto v = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[44 + 2 * i]) |
                                       (static_cast<unsigned char>(bytes[45 + 2 * i]) << 8));
    EXPECT_EQ(v, expected[i]) << i;
  }
}

TEST_F(AudioArchiveTest, SaveLoadRoundTripQuantises) {
  std::vector<float> samples{0.25f, -0.333f, 0.999f, 0.00001f};
  std::string name = store().savePCM16kMono(samples, Uuid::random());
  std::vector<float> back = store().loadPCM16kMono(name);
  ASSERT_EQ(back.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(back[i], std::round(samples[i] * 32767.0f) / 32767.0f) << i;
}

TEST_F(AudioArchiveTest, DecodingSkipsTheHeaderUnchecked) {
  EXPECT_TRUE(AudioArchiveStore::decodeWAV16kMono(std::string(44, 'x')).empty());
  EXPECT_TRUE(AudioArchiveStore::decodeWAV16kMono(std::string(45, 'x')).empty());
  try {
    AudioArchiveStore::decodeWAV16kMono(std::string(43, 'x'));
    FAIL();
  } catch (const AudioArchiveError& e) {
    EXPECT_EQ(e.code(), 259);
  }
  std::string notWav = std::string(44, 'Z') + std::string("\x00\x80\xff\x7f", 4);
  auto samples = AudioArchiveStore::decodeWAV16kMono(notWav);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_LT(samples[0], -1.0f);
  EXPECT_EQ(samples[1], 1.0f);
}

TEST_F(AudioArchiveTest, EmptyRecordingFailsAndWritesNothing) {
  try {
    store().savePCM16kMono({}, Uuid::random());
    FAIL();
  } catch (const AudioArchiveError& e) {
    EXPECT_EQ(e.code(), 512);
  }
  EXPECT_FALSE(fs::exists(archiveDir()));
}

TEST_F(AudioArchiveTest, OnlyArchiveNamesAreLoadedOrDeleted) {
  fs::create_directories(archiveDir());
  writeFileAtomically(dir_ / "outside.wav", std::string(50, '\0'));
  writeFileAtomically(archiveDir() / "notes.wav", std::string(50, '\0'));
  const std::string id = Uuid::random().str();
  std::string lower = id;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string refused[] = {"../outside.wav", "notes.wav", "", id, id + ".WAV", lower + ".wav",
                                 id + ".wav/..", "/" + id + ".wav", "./" + id + ".wav"};
  for (const auto& name : refused) {
    EXPECT_FALSE(AudioArchiveStore::isArchiveFileName(name)) << name;
    EXPECT_THROW(store().loadPCM16kMono(name), AudioArchiveError) << name;
    store().delete_(name);
  }
  EXPECT_TRUE(fs::exists(dir_ / "outside.wav"));
  EXPECT_TRUE(fs::exists(archiveDir() / "notes.wav"));

  EXPECT_TRUE(AudioArchiveStore::isArchiveFileName(id + ".wav"));
  try {
    store().loadPCM16kMono(id + ".wav");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.error(), ENOENT);
  }
  const float x = 0.1f;
  std::string name = store().savePCM16kMono({&x, 1}, Uuid::random());
  store().delete_(std::nullopt);
  store().delete_(std::string());
  store().delete_(id + ".wav");  // missing: nothing happens
  EXPECT_TRUE(fs::exists(archiveDir() / name));
  store().delete_(name);
  EXPECT_FALSE(fs::exists(archiveDir() / name));
}

// A linked archive folder or a linked "<UUID>.wav" leads to someone else's files: they
// are neither read through nor deleted, by name or by the purge.
TEST_F(AudioArchiveTest, LinksAreNeitherFollowedNorDeleted) {
  const TimePoint now = fromSecondsSince1970(1767225600);
  const float x = 0.25f;
  fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string name = Uuid::random().str() + ".wav";
  writeFileAtomically(elsewhere / name, AudioArchiveStore::encodeWAV16kMono({&x, 1}));
  fs::last_write_time(elsewhere / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  fs::create_directory_symlink(elsewhere, archiveDir());

  EXPECT_THROW(store().loadPCM16kMono(name), FileError);
  EXPECT_THROW(store().savePCM16kMono({&x, 1}, Uuid::random()), FileError);
  store().delete_(name);
  EXPECT_EQ(store().purgeExpired(AudioRetentionPolicy::days7, now), 0);
  store().purgeExpired(AudioRetentionPolicy::never, now);
  store().purgeAll();
  EXPECT_TRUE(fs::exists(elsewhere / name));
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);

  // A real folder holding a link named like an archive file.
  fs::remove(archiveDir());
  fs::create_directories(archiveDir());
  fs::create_symlink(elsewhere / name, archiveDir() / name);
  try {
    store().loadPCM16kMono(name);
    ADD_FAILURE() << "read through the link";
  } catch (const FileError& e) {
    EXPECT_EQ(e.error(), ELOOP);
  }
  store().delete_(name);
  EXPECT_TRUE(fs::is_symlink(archiveDir() / name));
  EXPECT_EQ(store().purgeExpired(AudioRetentionPolicy::days7, fromSecondsSince1970(4102444800)), 0);
  EXPECT_TRUE(fs::is_symlink(archiveDir() / name));
  EXPECT_TRUE(fs::exists(elsewhere / name));
}

TEST_F(AudioArchiveTest, PurgeByRetention) {
  const TimePoint now = fromSecondsSince1970(1767225600);
  fs::path kept = fileAged("A.wav", 604800, now);
  fs::path expired = fileAged("B.wav", 604801, now);
  fs::path upper = fileAged("C.WAV", 700000, now);
  fs::path other = fileAged("D.txt", 9000000, now);
  fs::path hidden = fileAged(".E.wav", 9000000, now);
  fs::path young30 = fileAged("F.wav", 2592000, now);
  // A link to nothing: its dates cannot be read, so it stays.
  fs::create_symlink(dir_ / "gone", archiveDir() / "G.wav");
  // Dated in 2286, past the clock's nanosecond span: an unknown date, so it stays.
  fs::path future = fileAged("H.wav", 1767225600 - 10000000000, now);

  EXPECT_EQ(store().purgeExpired(AudioRetentionPolicy::days30, now), 0);
  EXPECT_TRUE(fs::exists(young30));
  EXPECT_EQ(store().purgeExpired(AudioRetentionPolicy::days7, now), 3);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(expired));
  EXPECT_FALSE(fs::exists(upper));
  EXPECT_FALSE(fs::exists(young30));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(hidden));
  EXPECT_TRUE(fs::is_symlink(archiveDir() / "G.wav"));
  EXPECT_TRUE(fs::exists(future));

  EXPECT_EQ(store().purgeExpired(AudioRetentionPolicy::never, now), 0);
  EXPECT_FALSE(fs::exists(archiveDir()));
  EXPECT_EQ(store().purgeExpired(AudioRetentionPolicy::days7, now), 0);

  const float x = 0.1f;
  EXPECT_NO_THROW(store().savePCM16kMono({&x, 1}, Uuid::random()));
  store().purgeAll();
  EXPECT_FALSE(fs::exists(archiveDir()));
  store().purgeAll();
}

// A recording that still waits for its recognition survives every policy, `never` too.
TEST_F(AudioArchiveTest, FilesNamedToKeepSurviveThePurge) {
  const TimePoint now = fromSecondsSince1970(1767225600);
  fs::path waiting = fileAged("A.wav", 9000000, now);
  fs::path old = fileAged("B.wav", 9000000, now);
  fs::path young = fileAged("C.wav", 10, now);
  EXPECT_EQ(store().purgeExpired(AudioRetentionPolicy::days7, now, {"A.wav"}), 1);
  EXPECT_TRUE(fs::exists(waiting));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_EQ(store().purgeExpired(AudioRetentionPolicy::never, now, {"A.wav"}), 1);
  EXPECT_TRUE(fs::exists(waiting));
  EXPECT_FALSE(fs::exists(young));
}

}  // namespace
}  // namespace murvel
