/*
 * Checks atomic writing, bounded reading, the removal of leftover temporary files, path checks and
 * the XDG folders. Each test on the TempDir fixture gets a fresh folder, which is removed with its
 * contents afterwards. The umask and the environment variables set here belong to the whole
 * process, not to one test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/xdg.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/murvel-base-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    // A test may have taken the write permission from the folder; without it remove_all could not
    // delete the entries.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(TempDir, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  fs::path p = dir_ / "a.json";
  writeFileAtomically(p, "one");
  writeFileAtomically(p, "two", 0600);
  EXPECT_EQ(readFile(p), "two");
  // One entry means that only a.json is left, with no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // A missing file gives an empty optional, whereas a folder or an oversized file throws.
  EXPECT_FALSE(readFile(dir_ / "missing"));
}

TEST_F(TempDir, NewFileGetsItsMode) {
  fs::path p = dir_ / "secret";
  ::umask(022);
  writeFileAtomically(p, "k", 0600);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TempDir, FailedWriteKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  fs::path p = dir_ / "a.json";
  writeFileAtomically(p, "old");
  // Without write permission on the folder no new entry can be created in it, while the file
  // already there stays readable.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(writeFileAtomically(p, "new"), FileError);
  EXPECT_EQ(readFile(p), "old");
}

TEST_F(TempDir, WriteIntoAMissingFolderThrows) {
  EXPECT_THROW(writeFileAtomically(dir_ / "nope" / "a.json", "x"), FileError);
}

TEST_F(TempDir, ReadRefusesFoldersAndHugeFiles) {
  EXPECT_THROW(readFile(dir_), FileError);
  writeFileAtomically(dir_ / "big", std::string(100, 'x'));
  EXPECT_THROW(readFile(dir_ / "big", 10), FileError);
}

TEST_F(TempDir, EnsureFolderCreatesParents) {
  fs::path deep = dir_ / "a" / "b" / "c";
  xdg::ensureFolder(deep);
  EXPECT_TRUE(fs::is_directory(deep));
  xdg::ensureFolder(deep);  // again: fine
  writeFileAtomically(dir_ / "file", "x");
  // A regular file at that path is an error and does not pass for an existing folder.
  EXPECT_THROW(xdg::ensureFolder(dir_ / "file"), FileError);
}

// Only this pattern's files, only regular ones, only once an hour old: a younger one may
// be another process's save in flight.
TEST_F(TempDir, StaleTemporaryFilesOfInterruptedSavesAreRemoved) {
  // Two hours and 50 minutes lie on either side of the one-hour limit, with room for a slow run.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  const auto recent = fs::file_time_type::clock::now() - std::chrono::minutes(50);
  // The time is set after the write, which would otherwise stamp the file with the present.
  auto put = [&](const std::string& name, fs::file_time_type when) {
    writeFileAtomically(dir_ / name, "x");
    fs::last_write_time(dir_ / name, when);
  };
  // A name qualifies with a leading dot, a target name, ".tmp-" and exactly eight upper-case hex
  // digits. The rows that stay break one of these each, such as seven or nine digits or no leading
  // dot.
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {".workspace-v2.json.tmp-0A1B2C3D", true},
      {".murvel.json.tmp-FFFFFFFF", true},
      {"workspace-v2.json", false},
      {".workspace-v2.json.tmp-0a1b2c3d", false},  // not our tag
      {".workspace-v2.json.tmp-0A1B2C3", false},
      {".workspace-v2.json.tmp-0A1B2C3DE", false},
      {"workspace-v2.json.tmp-0A1B2C3D", false},
      {".tmp-0A1B2C3D", false},
      {".notes.txt.new-0A1B2C3D", false},
  };
  for (const auto& c : cases) put(c.name, old);
  put(".recent.json.tmp-12345678", recent);
  fs::create_directory(dir_ / ".folder.tmp-12345678");
  // The folder is made old as well, so that only its type can keep it.
  fs::last_write_time(dir_ / ".folder.tmp-12345678", old);
  // The link's target is an old regular file, so a check that followed the link would wrongly take
  // it for a candidate.
  put("target", old);
  fs::create_symlink(dir_ / "target", dir_ / ".link.tmp-12345678");

  EXPECT_EQ(removeStaleTemporaryFiles(dir_), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(dir_ / ".recent.json.tmp-12345678"));
  EXPECT_TRUE(fs::is_directory(dir_ / ".folder.tmp-12345678"));
  EXPECT_TRUE(fs::is_symlink(dir_ / ".link.tmp-12345678"));
  EXPECT_TRUE(fs::exists(dir_ / "target"));
  EXPECT_EQ(removeStaleTemporaryFiles(dir_ / "absent"), 0);
}

TEST(PathChecks, InsideAndPlainNames) {
  EXPECT_TRUE(isInside("/a/b", "/a/b/c.wav"));
  EXPECT_TRUE(isInside("/a/b/", "/a/b/c/d"));
  // The folder is not inside itself, however it is spelled: "/a/b/." and "/a/b/c/.." both come
  // down to "/a/b".
  EXPECT_FALSE(isInside("/a/b", "/a/b"));
  EXPECT_FALSE(isInside("/a/b", "/a/b/"));
  EXPECT_FALSE(isInside("/a/b", "/a/b/."));
  EXPECT_FALSE(isInside("/a/b/", "/a/b/c/.."));
  EXPECT_FALSE(isInside("/a/b", "/a/b/../c"));
  // Whole path components are compared, so "bc" does not count as lying below "b".
  EXPECT_FALSE(isInside("/a/b", "/a/bc/d"));
  EXPECT_FALSE(isInside("/a/b", "/etc/passwd"));
  EXPECT_TRUE(isPlainFileName("x.wav"));
  for (const char* bad : {"", ".", "..", "a/b", "../x"}) EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

TEST(Xdg, HonoursAbsoluteVariablesOnly) {
  setenv("XDG_DATA_HOME", "/custom/data", 1);
  EXPECT_EQ(xdg::dataHome(), "/custom/data");
  setenv("XDG_DATA_HOME", "relative/data", 1);
  // A relative value is ignored as if the variable were unset, and the default below the home
  // folder applies.
  EXPECT_EQ(xdg::dataHome(), xdg::home() / ".local/share");
  unsetenv("XDG_DATA_HOME");
  setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime", 1);
  // A runtime folder that does not exist gives an empty path, not the variable's value.
  EXPECT_TRUE(xdg::runtimeDir().empty());
}

}  // namespace
}  // namespace murvel
