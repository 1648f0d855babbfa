#define MURVEL_DEFINE_NO_REPLACE_RENAME
#include "fakes/no_replace_rename.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/json.h"
#include "core/log.h"
#include "core/workspace/workspace_store.h"
#include "temp_dir.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDirTest;

class WorkspaceStoreTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    setLogSink([this](std::string_view event, const LogFields&) { events_.emplace_back(event); });
  }
  void TearDown() override {
    setLogSink({});
    TempDirTest::TearDown();
  }
  fs::path file() const { return dir_ / "Murvel" / "workspace-v2.json"; }
  std::vector<fs::path> setAsideFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(file().parent_path()))
      if (e.path().filename().string().starts_with("workspace-v2.unreadable-")) out.push_back(e.path());
    return out;
  }
  std::vector<std::string> events_;
};

MurvelWorkspaceData sampleWorkspace() {
  MurvelWorkspaceData w;
  DictationRecord r;
  r.id = Uuid::random();
  r.createdAt = fromSecondsSince1970(1767225600.75);  // the fraction does not survive
  r.finalText = "Hallo.";
  r.engineName = "Kompakt";
  w.insertDictation(r);
  w.settings.language = LanguagePreference::german;
  w.dictionary.push_back({Uuid::random(), "kjuber", "Kuber"});
  return w;
}

TEST(WorkspaceStoreLocation, DefaultIsUnderTheDataHome) {
  setenv("XDG_DATA_HOME", "/tmp/murvel-xdg-test", 1);
  EXPECT_EQ(MurvelStore().fileURL(), fs::path("/tmp/murvel-xdg-test/Murvel/workspace-v2.json"));
  EXPECT_FALSE(fs::exists("/tmp/murvel-xdg-test"));
  unsetenv("XDG_DATA_HOME");
}

TEST_F(WorkspaceStoreTest, MissingFileGivesANewWorkspaceAndSaveCreatesIt) {
  MurvelStore store(file());
  EXPECT_EQ(store.load(), MurvelWorkspaceData{});
  EXPECT_FALSE(fs::exists(file().parent_path()));
  EXPECT_TRUE(store.save(sampleWorkspace()));
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(WorkspaceStoreTest, SavesAreByteStableAndRoundTripWholeSeconds) {
  MurvelStore store(file());
  MurvelWorkspaceData w = sampleWorkspace();
  ASSERT_TRUE(store.save(w));
  std::string first = *readFile(file());
  ASSERT_TRUE(store.save(w));
  EXPECT_EQ(*readFile(file()), first);

  MurvelWorkspaceData loaded = store.load();
  EXPECT_EQ(formatIsoDate(loaded.history[0].createdAt), "2026-01-01T00:00:00Z");
  ASSERT_TRUE(store.save(loaded));
  EXPECT_EQ(*readFile(file()), first);
  EXPECT_EQ(store.load(), loaded);
  // Keys sorted at every level.
  EXPECT_LT(first.find("\"deletedDictionaryKeys\""), first.find("\"dictionary\""));
  EXPECT_LT(first.find("\"activeEngine\""), first.find("\"audioRetention\""));
}

TEST_F(WorkspaceStoreTest, EmptyModesAreRefilledEmptyDictionaryStaysEmpty) {
  fs::create_directories(file().parent_path());
  writeFileAtomically(file(), R"({"modes": [], "dictionary": []})");
  MurvelWorkspaceData w = MurvelStore(file()).load();
  EXPECT_EQ(w.modes, MurvelMode::builtInModes());
  EXPECT_TRUE(w.dictionary.empty());
}

TEST_F(WorkspaceStoreTest, UnreadableFileIsSetAsideBeforeTheNextSave) {
  const char* bad[] = {"{not json", R"({"settings": {"activeEngine": "mlx-community/Future-9B"}})",
                       R"({"history": [{"id": "x"}]})"};
  for (const char* content : bad) {
    fs::remove_all(file().parent_path());
    fs::create_directories(file().parent_path());
    writeFileAtomically(file(), content);
    MurvelStore store(file());
    EXPECT_EQ(store.load(), MurvelWorkspaceData{}) << content;
    EXPECT_TRUE(store.hasUnreadableFile());
    EXPECT_EQ(*readFile(file()), content) << "load never writes";
    const MurvelWorkspaceData saved = sampleWorkspace();
    ASSERT_TRUE(store.save(saved));
    auto aside = setAsideFiles();
    ASSERT_EQ(aside.size(), 1u) << content;
    EXPECT_EQ(*readFile(aside[0]), content);
    EXPECT_TRUE(aside[0].filename().string().ends_with(".json"));
    // The file now holds the saved workspace, not the defaults nor the old content.
    EXPECT_EQ(*readFile(file()), json::dump(saved.toJson()));
    const MurvelWorkspaceData back = store.load();
    ASSERT_EQ(back.history.size(), 1u);
    EXPECT_EQ(back.history[0].id, saved.history[0].id);
    EXPECT_EQ(back.dictionary, saved.dictionary);
    EXPECT_FALSE(store.hasUnreadableFile());
  }
  EXPECT_NE(std::find(events_.begin(), events_.end(), "workspace.undecodable"), events_.end());
  EXPECT_NE(std::find(events_.begin(), events_.end(), "workspace.setAside"), events_.end());
}

// Without a no-replace rename (NFS, some FUSE mounts) the copy is made by link and
// unlink, and the save goes ahead.
TEST_F(WorkspaceStoreTest, UnreadableFileIsSetAsideWhereRenameCannotRefuseToReplace) {
  testing::NoReplaceRenameUnsupported unsupported;
  fs::create_directories(file().parent_path());
  writeFileAtomically(file(), "{not json");
  MurvelStore store(file());
  store.load();
  ASSERT_TRUE(store.save(sampleWorkspace()));
  auto aside = setAsideFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(*readFile(aside[0]), "{not json");
  EXPECT_FALSE(store.hasUnreadableFile());
}

// A crash can leave NUL bytes after the document: the workspace is read, not set aside.
TEST_F(WorkspaceStoreTest, NulPaddingAfterTheDocumentIsRead) {
  MurvelStore store(file());
  const MurvelWorkspaceData saved = sampleWorkspace();
  ASSERT_TRUE(store.save(saved));
  writeFileAtomically(file(), *readFile(file()) + std::string(512, '\0'));
  MurvelStore reopened(file());
  const MurvelWorkspaceData back = reopened.load();
  EXPECT_FALSE(reopened.hasUnreadableFile());
  ASSERT_EQ(back.history.size(), 1u);
  EXPECT_EQ(back.history[0].id, saved.history[0].id);
}

TEST_F(WorkspaceStoreTest, UnreadableFileOfAnotherKindCountsAsPresent) {
  fs::create_directories(file());  // a folder where the file belongs cannot be read
  MurvelStore store(file());
  EXPECT_EQ(store.load(), MurvelWorkspaceData{});
  EXPECT_TRUE(store.hasUnreadableFile());
  ASSERT_TRUE(store.save(sampleWorkspace()));
  EXPECT_EQ(setAsideFiles().size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(file()));
}

// With a folder the store may not write into, setting aside fails and nothing is written.
// Tests run as root, which ignores permissions, so the store runs in a child process that
// has given up root for an unprivileged user.
TEST_F(WorkspaceStoreTest, WhenSettingAsideFailsNothingIsWritten) {
  fs::create_directories(file().parent_path());
  writeFileAtomically(file(), "{broken", 0644);
  const bool root = geteuid() == 0;
  const uid_t nobody = 65534;
  if (root) {
    ASSERT_EQ(chown(dir_.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(file().parent_path().c_str(), nobody, nobody), 0);
  }
  fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(10);
    MurvelStore store(file());
    MurvelWorkspaceData w = store.load();
    if (!store.hasUnreadableFile()) _exit(11);
    MurvelWorkspaceData before = sampleWorkspace();
    MurvelWorkspaceData copy = before;
    if (store.save(copy)) _exit(12);
    if (!(copy == before)) _exit(13);
    if (!store.hasUnreadableFile()) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fs::permissions(file().parent_path(), fs::perms::owner_all);
  EXPECT_EQ(*readFile(file()), "{broken");
  EXPECT_TRUE(setAsideFiles().empty());
}

TEST_F(WorkspaceStoreTest, FailedSaveIsLoggedAndLeavesTheOldFile) {
  MurvelStore store(file());
  ASSERT_TRUE(store.save(sampleWorkspace()));
  std::string before = *readFile(file());
  // A file where the folder should be makes every write fail.
  MurvelStore blocked(dir_ / "plain" / "workspace-v2.json");
  writeFileAtomically(dir_ / "plain", "x");
  events_.clear();
  EXPECT_FALSE(blocked.save(sampleWorkspace()));
  EXPECT_EQ(events_, std::vector<std::string>{"workspace.saveFailed"});
  EXPECT_EQ(*readFile(file()), before);
}

}  // namespace
}  // namespace murvel
