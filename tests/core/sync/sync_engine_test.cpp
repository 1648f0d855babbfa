#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/file_lock.h"
#include "core/log.h"
#include "core/sync/sync_engine.h"
#include "core/workspace/temp_dir.h"
#include "fakes/no_replace_rename.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace MurvelSyncEngine;
using json::Json;

class SyncEngineTest : public testing::TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    setLogSink([](std::string_view, const LogFields&) {});
  }
  void TearDown() override {
    setLogSink({});
    TempDirTest::TearDown();
  }
  fs::path syncFile() const { return dir_ / "Nextcloud" / "Murvel" / "murvel-sync-v1.json"; }
  void putFile(const std::string& content) const {
    fs::create_directories(syncFile().parent_path());
    writeFileAtomically(syncFile(), content);
  }
  std::vector<fs::path> setAside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(syncFile().parent_path()))
      if (e.path().filename().string().starts_with("murvel-sync-v1.unreadable-")) out.push_back(e.path());
    return out;
  }
};

const TimePoint kNow = fromSecondsSince1970(1767225600);

TEST_F(SyncEngineTest, DestinationChoice) {
  DestinationLookup lookup{std::nullopt, dir_};
  MurvelSyncDestination none = defaultDestination(lookup);
  EXPECT_EQ(none.kind(), MurvelSyncDestination::Kind::unavailable);
  EXPECT_EQ(none.label(), "Kein Sync-Ordner eingerichtet");
  EXPECT_FALSE(none.fileURL());

  fs::create_directories(dir_ / "Sync");
  MurvelSyncDestination syncthing = defaultDestination(lookup);
  EXPECT_EQ(syncthing.label(), "Syncthing · Murvel");
  EXPECT_EQ(syncthing.fileURL(), dir_ / "Sync" / "Murvel" / "murvel-sync-v1.json");
  fs::create_directories(dir_ / "Dropbox");
  EXPECT_EQ(defaultDestination(lookup).label(), "Dropbox · Murvel");
  fs::create_directories(dir_ / "Nextcloud");
  EXPECT_EQ(defaultDestination(lookup).label(), "Nextcloud · Murvel");
  EXPECT_FALSE(fs::exists(dir_ / "Nextcloud" / "Murvel"));

  fs::create_directories(dir_ / "Firma Cloud");
  MurvelSyncDestination chosen = defaultDestination({dir_ / "Firma Cloud", dir_});
  EXPECT_EQ(chosen.kind(), MurvelSyncDestination::Kind::chosenFolder);
  EXPECT_EQ(chosen.label(), "Firma Cloud · Murvel");
  EXPECT_EQ(chosen.fileURL(), dir_ / "Firma Cloud" / "Murvel" / "murvel-sync-v1.json");
  // A chosen folder that is missing never falls back to another service.
  EXPECT_EQ(defaultDestination({dir_ / "unmounted", dir_}), MurvelSyncDestination::unavailable());
}

TEST_F(SyncEngineTest, FirstPassWritesTheLocalStateAndChangesNothing) {
  MurvelWorkspaceData w;
  w.deletedDictionaryKeys = {"Zeta", "alpha"};
  MurvelSyncResult r = synchronize(w, syncFile(), "Laptop", kNow);
  EXPECT_EQ(r.workspace, w);  // deletion lists not normalised without a file
  EXPECT_EQ(r.stats, MurvelSyncMergeStats{});
  auto written = readCoordinatedPacket(syncFile());
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, r.packet);
  EXPECT_EQ(written->deletedDictionaryKeys, (std::vector<std::string>{"Zeta", "alpha"}));
  EXPECT_EQ(written->deviceName, "Laptop");
}

TEST_F(SyncEngineTest, MinimalFileIsRewrittenWithAllKeys) {
  putFile(R"({"updatedAt": "2020-01-01T00:00:00Z", "deviceName": "Alt", "extra": true})");
  MurvelWorkspaceData w;
  MurvelSyncResult r = synchronize(w, syncFile(), "Laptop", kNow);
  EXPECT_FALSE(r.stats.hasChanges());
  Json file = json::parse(*readFile(syncFile()));
  EXPECT_EQ(file.size(), 9u);
  EXPECT_FALSE(file.contains("extra"));
  EXPECT_EQ(file["updatedAt"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(file["deviceName"], "Laptop");

  // Nothing changed, yet the next pass writes its own time and name.
  synchronize(r.workspace, syncFile(), "Desktop", kNow + std::chrono::seconds(60));
  Json again = json::parse(*readFile(syncFile()));
  EXPECT_EQ(again["deviceName"], "Desktop");
  EXPECT_EQ(again["updatedAt"], "2026-01-01T00:01:00Z");
}

TEST_F(SyncEngineTest, PassMergesWhatAnotherMachineWrote) {
  MurvelWorkspaceData other;
  other.dictionary.push_back({Uuid::random(), "kjuber", "Kuber"});
  other.deletedSnippetTriggers = {"meine grüße"};
  synchronize(other, syncFile(), "Other", kNow);

  MurvelWorkspaceData mine;
  MurvelSyncResult r = synchronize(mine, syncFile(), "Mine", kNow);
  EXPECT_EQ(r.stats.addedDictionaryEntries, 1);
  EXPECT_EQ(r.stats.removedItems, 1);
  EXPECT_EQ(r.workspace.snippets.size(), 1u);
  EXPECT_EQ(readCoordinatedPacket(syncFile())->dictionary, r.workspace.dictionary);
}

TEST_F(SyncEngineTest, UnusableSyncFileIsSetAsideNeverOverwritten) {
  struct Row { const char* name; std::string content; SyncError::Code code; };
  const Row rows[] = {
      {"truncated", R"({"deviceName": "Alt", "updatedAt": "2026-01-01T00:00:00Z", "modes": [)", SyncError::readCorrupt},
      {"not json", "\x89PNG\r\n", SyncError::readCorrupt},
      {"wrong date form", R"({"deviceName": "Alt", "updatedAt": "01.01.2026"})", SyncError::notAPacket},
      {"no device name", R"({"updatedAt": "2026-01-01T00:00:00Z"})", SyncError::notAPacket},
      {"not an object", "[1, 2, 3]", SyncError::notAPacket},
      {"oversized", std::string(maxSyncFileBytes + 1, ' '), SyncError::readTooLarge},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(syncFile().parent_path());
    putFile(r.content);
    try {
      synchronize(MurvelWorkspaceData{}, syncFile(), "Laptop", kNow);
      ADD_FAILURE() << "the pass succeeded";
    } catch (const SyncError& e) {
      EXPECT_EQ(e.code(), r.code);
      EXPECT_NE(std::string(e.description()), "");
    }
    EXPECT_FALSE(fs::exists(syncFile()));
    auto aside = setAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::file_size(aside[0]), r.content.size());
    // With the bad file out of the way the next pass starts the file afresh.
    EXPECT_NO_THROW(synchronize(MurvelWorkspaceData{}, syncFile(), "Laptop", kNow));
    EXPECT_TRUE(fs::exists(aside[0]));
  }
}

// A valid file that cannot be read just now (here: permissions) stays where it is and
// the pass fails without writing. Root ignores permissions, so the pass runs in a child
// process that has given up root.
TEST_F(SyncEngineTest, UnusableSyncFileIsSetAsideWhereRenameCannotRefuseToReplace) {
  testing::NoReplaceRenameUnsupported unsupported;
  putFile("{kaputt");
  EXPECT_THROW(synchronize(MurvelWorkspaceData{}, syncFile(), "Laptop", kNow), SyncError);
  auto aside = setAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(aside[0]), "{kaputt");
  EXPECT_NO_THROW(synchronize(MurvelWorkspaceData{}, syncFile(), "Laptop", kNow));
}

TEST_F(SyncEngineTest, UnreadableSyncFileStaysAndThePassFails) {
  const std::string valid = json::dump(MurvelSyncPacket::fromWorkspace(MurvelWorkspaceData{}, "Alt", kNow).toJson());
  putFile(valid);
  const bool root = geteuid() == 0;
  const uid_t nobody = 65534;
  if (root) {
    ASSERT_EQ(chown(dir_.c_str(), nobody, nobody), 0);
  }
  fs::permissions(syncFile(), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(syncFile().parent_path(), fs::perms::all);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(10);
    try {
      synchronize(MurvelWorkspaceData{}, syncFile(), "Laptop", kNow);
      _exit(11);
    } catch (const SyncError& e) {
      _exit(e.code() == SyncError::readNoPermission ? 0 : 12);
    } catch (...) {
      _exit(13);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fs::permissions(syncFile().parent_path(), fs::perms::owner_all);
  EXPECT_TRUE(setAside().empty());
  EXPECT_EQ(readFile(syncFile()), valid);
}

TEST_F(SyncEngineTest, ImportRefusesBadFilesAndChangesNothing) {
  struct Row { const char* name; std::string content; SyncError::Code code; };
  const Row rows[] = {
      {"truncated", R"({"deviceName": "A", "updatedAt": "2026-01-01T00:00:00Z", "dictionary": [{"id": )",
       SyncError::readCorrupt},
      {"another JSON document", R"({"schemaVersion": 2, "settings": {}})", SyncError::notAPacket},
      {"huge", std::string(maxSyncFileBytes + 10, '{'), SyncError::readTooLarge},
      {"empty", "", SyncError::readCorrupt},
  };
  fs::path picked = dir_ / "Downloads" / "Murvel-Sync.murvel.json";
  fs::create_directories(picked.parent_path());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    writeFileAtomically(picked, r.content);
    try {
      readCoordinatedPacket(picked);
      ADD_FAILURE() << "accepted";
    } catch (const SyncError& e) {
      EXPECT_EQ(e.code(), r.code);
    }
    EXPECT_EQ(fs::file_size(picked), r.content.size());
  }
  EXPECT_EQ(readCoordinatedPacket(dir_ / "missing.json"), std::nullopt);
}

TEST_F(SyncEngineTest, ExportThenImportRoundTrip) {
  MurvelWorkspaceData w;
  w.dictionary.push_back({Uuid::random(), "", "Kelmaris"});
  w.modes.push_back({"custom.x", "Eigen", "EIG", "star", "d", "i", {"slack"}, false});
  w.deletedSnippetTriggers = {"kurzer hinweis"};
  MurvelSyncPacket out = MurvelSyncPacket::fromWorkspace(w, "Laptop", kNow);
  fs::path exported = dir_ / "Export" / std::string(MurvelSyncPacket::exportFileName);
  writeCoordinatedPacket(out, exported);
  auto in = readCoordinatedPacket(exported);
  ASSERT_TRUE(in);
  EXPECT_EQ(*in, out);
  // Nothing of ours is left beside the file the user picked.
  EXPECT_EQ(std::distance(fs::directory_iterator(exported.parent_path()), fs::directory_iterator()), 1);

  MurvelWorkspaceData elsewhere;
  MurvelSyncMergeResult merged = merge(elsewhere, *in);
  EXPECT_EQ(merged.stats.addedModes, 1);
  EXPECT_EQ(merged.stats.removedItems, 1);  // the deletion travelled as a tombstone
  EXPECT_EQ(merged.workspace.snippets.size(), 1u);
}

// Whoever shares the cloud folder can plant links in it: a pass follows none of them,
// fails with its German error and reads, writes or makes nothing outside.
TEST_F(SyncEngineTest, LinksInTheSyncFolderAreNeverFollowed) {
  const fs::path outside = dir_ / "outside";
  const std::string theirs = json::dump(MurvelSyncPacket::fromWorkspace(MurvelWorkspaceData{}, "Fremd", kNow).toJson());
  const fs::path folder = syncFile().parent_path();
  const struct {
    const char* name;
    fs::path link;
    fs::path target;
    SyncError::Code code;
  } cases[] = {
      {"linked Murvel folder", folder, outside, SyncError::writeFailed},
      {"linked sync file", syncFile(), outside / "murvel-sync-v1.json", SyncError::readFailed},
      {"linked lock file", FileLock::lockFileFor(syncFile()), outside / "lock", SyncError::readFailed},
  };
  MurvelWorkspaceData local;
  local.dictionary.push_back({Uuid::random(), "", "Kelmaris"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder.parent_path());
    fs::remove_all(outside);
    fs::create_directories(outside);
    writeFileAtomically(outside / "murvel-sync-v1.json", theirs);
    fs::create_directories(c.link.parent_path());
    fs::create_symlink(c.target, c.link);
    try {
      synchronize(local, syncFile(), "Laptop", kNow);
      ADD_FAILURE() << "the pass went through";
    } catch (const SyncError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(std::string(e.description()).rfind("Die Datei „murvel-sync-v1.json“ konnte nicht ", 0), 0u)
          << e.description();
    }
    EXPECT_EQ(readFile(outside / "murvel-sync-v1.json"), theirs);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_symlink(c.link));
  }
}

// A pass killed before its rename leaves ".murvel-sync-v1.json.tmp-XXXXXXXX", which the
// cloud service copies to every machine. The next pass removes the old ones of the sync
// file; a recent one, and what other programs keep in the folder, stay.
TEST_F(SyncEngineTest, APassRemovesStaleTemporaryFilesOfTheSyncFile) {
  const fs::path folder = syncFile().parent_path();
  fs::create_directories(folder);
  const auto hoursAgo = [](int h) { return fs::file_time_type::clock::now() - std::chrono::hours(h); };
  const struct {
    const char* name;
    int ageHours;
    bool removed;
  } files[] = {
      {".murvel-sync-v1.json.tmp-0A1B2C3D", 2, true},
      {".murvel-sync-v1.json.tmp-12345678", 0, false},  // a pass of another machine may still write it
      {".notes.json.tmp-0A1B2C3D", 2, false},           // another program's
      {".murvel-sync-v1.json.tmp-0a1b2c3d", 2, false},  // not the form our saves give
      {"murvel-sync-v1.json.tmp-0A1B2C3D", 2, false},
  };
  for (const auto& f : files) {
    writeFileAtomically(folder / f.name, "{");
    fs::last_write_time(folder / f.name, hoursAgo(f.ageHours));
  }
  synchronize(MurvelWorkspaceData{}, syncFile(), "Laptop", kNow);
  for (const auto& f : files) EXPECT_EQ(fs::exists(folder / f.name), !f.removed) << f.name;
}

TEST_F(SyncEngineTest, BackgroundPassReportsItsOutcome) {
  std::promise<MurvelSyncOutcome> outcome;
  auto done = synchronizeInBackground(MurvelWorkspaceData{}, syncFile(), "Laptop",
                                      [&](MurvelSyncOutcome o) { outcome.set_value(std::move(o)); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  MurvelSyncOutcome result = outcome.get_future().get();
  ASSERT_TRUE(std::holds_alternative<MurvelSyncResult>(result));

  putFile("{");
  std::promise<MurvelSyncOutcome> failed;
  synchronizeInBackground(MurvelWorkspaceData{}, syncFile(), "Laptop",
                          [&](MurvelSyncOutcome o) { failed.set_value(std::move(o)); })
      .wait();
  MurvelSyncOutcome error = failed.get_future().get();
  ASSERT_TRUE(std::holds_alternative<SyncError>(error));
  EXPECT_EQ(std::get<SyncError>(error).code(), SyncError::readCorrupt);
}

TEST_F(SyncEngineTest, PassWaitsForTheLockHolder) {
  fs::create_directories(syncFile().parent_path());
  std::optional<FileLock> held;
  held.emplace(FileLock::lockFileFor(syncFile()), FileLock::Mode::exclusive);
  auto done = synchronizeInBackground(MurvelWorkspaceData{}, syncFile(), "Laptop", nullptr);
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(syncFile()));
  held.reset();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(fs::exists(syncFile()));
}

// Two processes sync the same file at once, each adding its own entries between passes.
// The lock must keep every addition: none may be lost to an interleaved read and write.
TEST_F(SyncEngineTest, TwoProcessesSyncingAtOnceLoseNothing) {
  constexpr int kPasses = 40;
  fs::create_directories(syncFile().parent_path());
  auto runPasses = [&](const std::string& device) {
    MurvelWorkspaceData w;
    for (int i = 0; i < kPasses; ++i) {
      w.dictionary.push_back({Uuid::random(), "", device + "-" + std::to_string(i)});
      w = synchronize(w, syncFile(), device).workspace;
    }
  };
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      try {
        runPasses(c == 0 ? "erster" : "zweiter");
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto packet = readCoordinatedPacket(syncFile());
  ASSERT_TRUE(packet);
  for (const char* device : {"erster", "zweiter"})
    for (int i = 0; i < kPasses; ++i) {
      std::string written = std::string(device) + "-" + std::to_string(i);
      bool found = std::any_of(packet->dictionary.begin(), packet->dictionary.end(),
                               [&](const DictionaryEntry& e) { return e.written == written; });
      EXPECT_TRUE(found) << written;
    }
}

// A packet in a folder the reader may not write to (no lock file can be made) is still
// read. Tests run as root, which ignores permissions, so the reader is a child process
// that has given up root.
TEST_F(SyncEngineTest, PacketInAReadOnlyFolderIsReadUnlocked) {
  fs::path file = dir_ / "medium" / "Murvel-Sync.murvel.json";
  writeCoordinatedPacket(MurvelSyncPacket::fromWorkspace(MurvelWorkspaceData{}, "Laptop", kNow), file);
  fs::remove(FileLock::lockFileFor(file));
  const bool root = geteuid() == 0;
  const uid_t nobody = 65534;
  if (root) {
    ASSERT_EQ(chown(dir_.c_str(), nobody, nobody), 0);
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(10);
    try {
      auto packet = readCoordinatedPacket(file);
      _exit(packet && packet->deviceName == "Laptop" ? 0 : 11);
    } catch (...) {
      _exit(12);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fs::permissions(file.parent_path(), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(FileLock::lockFileFor(file)));
}

}  // namespace
}  // namespace murvel
