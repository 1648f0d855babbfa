// Sync passes, export and import of sync packets and the problem-report sheet, on a fake
// sync folder whose passes a test can hold open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QTimer>

#include <fstream>

#include "app/services/user_defaults.h"
#include "base/file_lock.h"
#include "state_fixture.h"

namespace murvel {
namespace {

using testing::StateHarness;
namespace fs = std::filesystem;

// The tests call the sync commands of a state and read the outcome back from the status line, the
// workspace in memory and the files on disk. The harness's fake service records the input of a
// pass in passInputs and can hold a pass open or make it fail. Packets from another machine are
// written straight into the sync file before a pass or an import merges them. One transfer test
// builds its own SyncState on a CloudFolderSyncService and lets a child process hold the file's
// lock, so it has to turn the event loop itself.
std::string status(StateHarness& h) { return h.state->sync().syncStatusTextValue().toStdString(); }

// A state whose confirmed sync folder holds (or will hold) the sync file.
struct SyncHarness : StateHarness {
  // The service's path is the confirmed folder plus Murvel/murvel-sync-v1.json, and it is set
  // before the folder is confirmed. Confirming starts no pass by itself: a later test counts
  // exactly one pass after its first edit.
  SyncHarness() {
    syncFile = folder / "cloud" / "Murvel" / "murvel-sync-v1.json";
    sync->syncFile = syncFile;
    state->sync().confirmSyncFolder(QString::fromStdString((folder / "cloud").string()));
  }
  // Another machine's packet in the sync file.
  void remotePacket(const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::vector<std::string>& snippetTriggers = {}) {
    // Loading a file that does not exist gives the default workspace, so the packet differs from a
    // fresh local state just by what the caller passes in. The counts expected in the status lines
    // depend on this.
    MurvelWorkspaceData remote = MurvelStore(folder / "none.json").load();
    for (const auto& [spoken, written] : entries) remote.dictionary.push_back({Uuid::random(), spoken, written});
    for (const auto& t : snippetTriggers) remote.snippets.push_back({Uuid::random(), t, "Text " + t, true});
    MurvelSyncEngine::writeCoordinatedPacket(
        MurvelSyncPacket::fromWorkspace(remote, "Laptop", std::chrono::system_clock::now()), syncFile);
  }
  // Compares the written form exactly, upper and lower case included.
  bool hasWritten(const std::string& written) const {
    for (const auto& e : state->workspace().dictionary)
      if (e.written == written) return true;
    return false;
  }
  fs::path syncFile;
};

TEST(SyncCommands, WithoutAConfirmedFolderNothingSyncs) {
  StateHarness h;
  h.sync->syncFile = h.folder / "cloud" / "Murvel" / "murvel-sync-v1.json";
  // A proposed folder is offered to the user but does not switch syncing on; only the confirmation
  // further down does.
  h.sync->proposed = h.folder / "Nextcloud";
  EXPECT_EQ(h.state->sync().syncProposedFolder().toStdString(), (h.folder / "Nextcloud").string());
  // The argument true asks for a silent pass. A missing folder is reported even then, unlike a
  // pass that fails.
  h.state->sync().syncNow(true);
  EXPECT_EQ(status(h), "Sync-Ordner nicht aktiv");
  EXPECT_EQ(h.state->sync().syncDestinationLabel(), "Kein Sync-Ordner eingerichtet");
  EXPECT_FALSE(h.state->sync().isSyncing());
  EXPECT_TRUE(h.sync->passInputs.empty());

  h.state->sync().confirmSyncFolder(QString::fromStdString((h.folder / "cloud").string()));
  EXPECT_TRUE(h.state->sync().syncProposedFolder().isEmpty());
  // A second UserDefaults object reads the file again, so this checks what was stored on disk and
  // not a value kept in memory.
  EXPECT_EQ(UserDefaults(h.folder / "defaults.json").string(SyncState::kSyncFolderKey), (h.folder / "cloud").string());
  h.state->sync().syncNow(false);
  EXPECT_EQ(h.sync->passInputs.size(), 1u);
  // Without additions the time follows the dot directly; with additions it stands in brackets and
  // the count follows.
  EXPECT_TRUE(status(h).starts_with("Abgeglichen · ")) << status(h);
  EXPECT_TRUE(fs::exists(h.folder / "cloud" / "Murvel" / "murvel-sync-v1.json"));
}

TEST(SyncCommands, StatusLinesCountOnlyAdditions) {
  SyncHarness h;
  h.remotePacket({{"kuber netes", "Kubernetes"}, {"pi torch", "PyTorch"}}, {"mfg"});
  h.state->sync().syncNow(false);
  EXPECT_TRUE(status(h).starts_with("Abgeglichen (")) << status(h);
  // Two dictionary entries and one snippet make +3. The default entries in the packet are already
  // known here and add nothing.
  EXPECT_TRUE(status(h).ends_with(") · +3 übernommen")) << status(h);
  EXPECT_TRUE(h.hasWritten("Kubernetes"));
  EXPECT_TRUE(MurvelStore(h.writtenWorkspace()).load().dictionary == h.state->workspace().dictionary);

  // A pass that only removes (another machine deleted an entry) takes it over, n = 0.
  MurvelWorkspaceData remote = h.state->workspace();
  auto removed = std::find_if(remote.dictionary.begin(), remote.dictionary.end(),
                              [](const DictionaryEntry& e) { return e.written == "PyTorch"; });
  // The local workspace still holds PyTorch, so its removal has to travel as a normalized key in
  // the deletion list. The key is taken before the erase, which invalidates the iterator.
  remote.deletedDictionaryKeys.push_back(MurvelSyncEngine::normalizeKey(removed->written));
  remote.dictionary.erase(removed);
  MurvelSyncEngine::writeCoordinatedPacket(MurvelSyncPacket::fromWorkspace(remote, "Laptop", std::chrono::system_clock::now()),
                                           h.syncFile);
  h.state->sync().syncNow(true);
  EXPECT_FALSE(h.hasWritten("PyTorch"));
  // The pass changed the workspace, yet the line shows no count, because a removal is not an
  // addition.
  EXPECT_TRUE(status(h).starts_with("Abgeglichen · ")) << status(h);
}

TEST(SyncCommands, EditsAndImportsDuringAPassSurviveAndASecondRequestIsDropped) {
  SyncHarness h;
  h.remotePacket({{"kuber netes", "Kubernetes"}});
  // With hold set, the pass started next stays open until finishPass(), which leaves room for
  // edits in between.
  h.sync->hold = true;
  h.state->sync().syncNow(true);
  EXPECT_TRUE(h.state->sync().isSyncing());
  // Edits made while the pass runs; the edit asks for a pass of its own, which is dropped.
  h.state->settings().addDictionaryEntry("zettel kasten", "Zettelkasten");
  h.state->settings().addSnippet("gruss", "Viele Grüße");
  // A starter entry was in the workspace when the pass began and is in the remote packet too, so a
  // result that simply replaced the workspace would bring it back.
  const Uuid starter = DictionaryEntry::starterEntries().front().id;
  h.state->settings().deleteDictionaryEntry(starter);
  h.state->sync().syncNow(false);
  // Three edits and one explicit request came in while the pass ran, and still just the first pass
  // reached the service.
  EXPECT_EQ(h.sync->passInputs.size(), 1u);
  // The result has to be merged into the workspace as it is now, not as it was at the start: the
  // remote Kubernetes comes in, the two additions stay and the deleted starter entry stays away.
  h.sync->finishPass();
  EXPECT_FALSE(h.state->sync().isSyncing());
  EXPECT_TRUE(h.hasWritten("Kubernetes"));
  EXPECT_TRUE(h.hasWritten("Zettelkasten"));
  EXPECT_TRUE(std::any_of(h.state->workspace().snippets.begin(), h.state->workspace().snippets.end(),
                          [](const VoiceSnippet& s) { return s.trigger == "gruss"; }));
  EXPECT_TRUE(std::none_of(h.state->workspace().dictionary.begin(), h.state->workspace().dictionary.end(),
                           [&](const DictionaryEntry& e) { return e.id == starter; }));
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().dictionary, h.state->workspace().dictionary);
  // The next pass carries the edits to the file.
  h.state->sync().syncNow(true);
  auto packet = MurvelSyncEngine::readCoordinatedPacket(h.syncFile);
  ASSERT_TRUE(packet);
  EXPECT_TRUE(std::any_of(packet->dictionary.begin(), packet->dictionary.end(),
                          [](const DictionaryEntry& e) { return e.written == "Zettelkasten"; }));
}

TEST(SyncCommands, FailuresSpeakOnlyWhenNotSilent) {
  SyncHarness h;
  // A successful pass first, so that there is a known status line which the silent failure must
  // leave standing.
  h.state->sync().syncNow(true);
  const std::string before = status(h);
  h.sync->failWith = SyncError(SyncError::writeNoPermission, "murvel-sync-v1.json", EACCES);
  const std::string description = h.sync->failWith->description();
  auto workspace = h.state->workspace();
  h.state->sync().syncNow(true);
  EXPECT_EQ(status(h), before);
  EXPECT_FALSE(h.state->sync().isSyncing());
  h.state->sync().syncNow(false);
  EXPECT_EQ(status(h), "Fehler: " + description);
  // Neither failed pass, silent or not, may change the workspace.
  EXPECT_EQ(h.state->workspace(), workspace);
}

// A pass that fails with anything but its own error type still ends: the next one runs.
TEST(SyncCommands, AnyFailureEndsThePass) {
  SyncHarness h;
  // Makes the pass throw something other than SyncError. If that escaped the handling, isSyncing()
  // would stay true and later requests would be dropped as duplicates.
  h.sync->throwOther = "Speicher voll";
  h.state->sync().syncNow(true);
  EXPECT_FALSE(h.state->sync().isSyncing());
  h.state->sync().syncNow(false);
  EXPECT_FALSE(h.state->sync().isSyncing());
  EXPECT_EQ(status(h), "Fehler: Speicher voll");
  h.sync->throwOther.reset();
  // Counted afresh here, so the check below does not depend on how many of the failed passes were
  // recorded.
  const size_t passes = h.sync->passInputs.size();
  h.state->sync().syncNow(false);
  EXPECT_EQ(h.sync->passInputs.size(), passes + 1) << "a later pass was dropped";
  EXPECT_TRUE(status(h).starts_with("Abgeglichen")) << status(h);
}

TEST(SyncCommands, ExportAndImport) {
  StateHarness h;
  QString proposed, button;
  // Export and import have two steps: the command emits a signal with the texts for the file
  // panel, and the chosen URL comes back through exportSyncBundleTo() or importSyncBundleFrom().
  // The signal arrives within the call, so the values can be checked right after it.
  QObject::connect(&h.state->sync(), &SyncState::syncExportPanelRequested, [&](const QString& n, const QString& b) {
    proposed = n;
    button = b;
  });
  h.state->sync().exportSyncBundle();
  EXPECT_EQ(proposed, "Murvel-Sync.murvel.json");
  EXPECT_EQ(button, "Exportieren");
  QString importButton;
  QObject::connect(&h.state->sync(), &SyncState::syncImportPanelRequested, [&](const QString& b) { importButton = b; });
  h.state->sync().importSyncBundle();
  EXPECT_EQ(importButton, "Importieren");

  // Cancelled panels change nothing.
  h.state->sync().exportSyncBundleTo(QUrl());
  h.state->sync().importSyncBundleFrom(QUrl());
  EXPECT_EQ(status(h), "Bereit");

  const fs::path file = h.folder / "Murvel-Sync.murvel.json";
  h.state->sync().exportSyncBundleTo(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  EXPECT_EQ(status(h), "Exportiert: Murvel-Sync.murvel.json");
  auto workspace = h.state->workspace();
  h.state->sync().importSyncBundleFrom(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  // The state reads back its own export, so the merge finds nothing new and the workspace stays
  // equal.
  EXPECT_EQ(status(h), "Importiert · alles bereits vorhanden");
  EXPECT_EQ(h.state->workspace(), workspace);

  // A packet from another machine: its entries and its deletion lists come in.
  MurvelWorkspaceData other = workspace;
  other.dictionary.push_back({Uuid::random(), "kuber netes", "Kubernetes"});
  other.snippets.push_back({Uuid::random(), "adr", "Hauptstraße 1", true});
  other.deletedModeIDs.push_back("mode.custom.old");
  MurvelSyncEngine::writeCoordinatedPacket(MurvelSyncPacket::fromWorkspace(other, "Laptop", std::chrono::system_clock::now()),
                                           file);
  h.state->sync().importSyncBundleFrom(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  // One dictionary entry and one snippet are counted; the deleted mode ID is merged as well but
  // does not add to the number.
  EXPECT_EQ(status(h), "Importiert · +2 neue Einträge");
  EXPECT_EQ(h.state->workspace().deletedModeIDs, std::vector<std::string>{"mode.custom.old"});
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().snippets, h.state->workspace().snippets);

  // Unreadable and missing files.
  const fs::path broken = h.folder / "kaputt.json";
  // The temporary stream closes at the end of the statement, so the cut-off JSON is on disk before
  // the import reads it.
  std::ofstream(broken) << "{ \"schemaVersion\": ";
  workspace = h.state->workspace();
  h.state->sync().importSyncBundleFrom(QUrl::fromLocalFile(QString::fromStdString(broken.string())));
  EXPECT_TRUE(status(h).starts_with("Import fehlgeschlagen: ")) << status(h);
  EXPECT_EQ(h.state->workspace(), workspace);
  const std::string failed = status(h);
  h.state->sync().importSyncBundleFrom(QUrl::fromLocalFile(QString::fromStdString((h.folder / "fehlt.json").string())));
  // For the missing file the line left by the broken one is expected to stand unchanged.
  EXPECT_EQ(status(h), failed);

  // A folder that cannot be written.
  fs::create_directories(h.folder / "ro");
  fs::permissions(h.folder / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  h.state->sync().exportSyncBundleTo(
      QUrl::fromLocalFile(QString::fromStdString((h.folder / "ro" / "x.json").string())));
  // Root may write despite the permission bits, so the failure is expected just for other users.
  if (::geteuid() != 0) {
    EXPECT_TRUE(status(h).starts_with("Export fehlgeschlagen: ")) << status(h);
  }
  fs::permissions(h.folder / "ro", fs::perms::owner_all);
}

TEST(SyncCommands, AnEditWithSyncOnRunsAQuietPass) {
  SyncHarness h;
  h.state->settings().addDictionaryEntry("muhr vell", "Murvel");
  EXPECT_EQ(h.sync->passInputs.size(), 1u);
  auto packet = MurvelSyncEngine::readCoordinatedPacket(h.syncFile);
  ASSERT_TRUE(packet);
  // Changes the setting directly, without a command that would save or sync. The next edit then
  // leaves the count at 1.
  h.state->mutableWorkspace().settings.enableICloudSync = false;
  h.state->settings().addDictionaryEntry("zwei", "Zwei");
  EXPECT_EQ(h.sync->passInputs.size(), 1u);
}

// Another program that holds a packet file's lock, as a sync pass of another process
// does: a child process with an exclusive flock until release() (or, so that a transfer
// that waits on the main thread still ends, 30 s).
class ForeignLock {
public:
  // Returns once the child has reported its lock or has ended without one; held() tells which. The
  // lock file must exist already, since the child opens it without creating it.
  explicit ForeignLock(const fs::path& lockFile) {
    int locked[2], release[2];
    if (::pipe(locked) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
    // The child opens the file after the fork. A flock belongs to the open file description, so a
    // descriptor inherited from the parent would share the lock instead of competing for it.
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(lockFile.c_str(), O_RDWR);
      // _exit skips the exit handlers and the unflushed output buffers copied from the test
      // process, which must not run or be written twice.
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      char one = 1;
      if (::write(locked[1], &one, 1) != 1) ::_exit(1);
      pollfd wait{release[0], POLLIN, 0};
      ::poll(&wait, 1, 30000);
      ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    // The parent has closed its own write end, so a child that exits early gives end of file: read
    // returns 0 and held_ stays false instead of the test hanging here.
    held_ = ::read(locked[0], &byte, 1) == 1;
    ::close(locked[0]);
  }
  ~ForeignLock() { release(); }
  bool held() const { return held_; }
  // Returns after the child has been reaped, and the flock is gone with the process. Since pid_ is
  // then -1, the destructor may call this again after an explicit release.
  void release() {
    if (pid_ <= 0) return;
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Turns the main event loop until the condition holds or 60 s have passed, longer than the 30 s a
// ForeignLock can last. The condition is tested once more at the end, so a timeout returns false.
bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Export and import of a file whose lock another process holds wait off the main thread:
// the window's event loop goes on meanwhile, and the transfer ends once the lock is free.
TEST(SyncCommands, ATransferWaitsForAForeignLockWithoutStoppingTheWindow) {
  StateHarness h;
  UserDefaults defaults(h.folder / "transfer-defaults.json");
  // Works on the harness's workspace, but with its own defaults and a CloudFolderSyncService in
  // place of the fake, so that real file locks are taken.
  SyncState sync(FeatureContext{nullptr, nullptr, &h.state->workspaceHolder(), &defaults, {}},
                 std::make_shared<CloudFolderSyncService>());
  const fs::path file = h.folder / "Murvel-Sync.murvel.json";
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  // Creates the lock file for the child to open. It is separate from the packet file, which must
  // not exist yet.
  std::ofstream(FileLock::lockFileFor(file)).flush();

  // Counts main-loop turns while the transfer waits.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  // Five more timer ticks at 5 ms show that the loop is turning; a transfer blocking the main
  // thread would let none through.
  const auto turnsGoOn = [&] {
    const int before = ticks;
    return waitUntil([&] { return ticks >= before + 5; });
  };

  {
    ForeignLock lock(FileLock::lockFileFor(file));
    ASSERT_TRUE(lock.held());
    sync.exportSyncBundleTo(url);
    EXPECT_TRUE(sync.isTransferring());
    EXPECT_TRUE(turnsGoOn());
    // Still busy after those turns, so the transfer really is waiting for the lock and has not
    // just been slow to start.
    EXPECT_TRUE(sync.isTransferring());
    EXPECT_EQ(sync.syncStatusText(), "Bereit");
    EXPECT_FALSE(fs::exists(file));
    // One transfer at a time: an import asked for meanwhile is dropped.
    sync.importSyncBundleFrom(url);
    lock.release();
    ASSERT_TRUE(waitUntil([&] { return !sync.isTransferring(); }));
    // Had the import been queued instead of dropped, its own message could replace this one.
    EXPECT_EQ(sync.syncStatusText(), "Exportiert: Murvel-Sync.murvel.json");
    EXPECT_TRUE(fs::exists(file));
  }
  {
    ForeignLock lock(FileLock::lockFileFor(file));
    ASSERT_TRUE(lock.held());
    const auto workspace = h.state->workspace();
    sync.importSyncBundleFrom(url);
    EXPECT_TRUE(sync.isTransferring());
    EXPECT_TRUE(turnsGoOn());
    // A waiting transfer does not touch the status line, so the export's message is still there.
    EXPECT_EQ(sync.syncStatusText(), "Exportiert: Murvel-Sync.murvel.json");
    lock.release();
    ASSERT_TRUE(waitUntil([&] { return !sync.isTransferring(); }));
    EXPECT_EQ(sync.syncStatusText(), "Importiert · alles bereits vorhanden");
    EXPECT_EQ(h.state->workspace(), workspace);
  }
}

TEST(SyncCommands, ProblemReportOpensInItsNormalVariant) {
  StateHarness h;
  h.state->sync().openDiagnosticSheet(false);
  EXPECT_TRUE(h.state->sync().showDiagnosticSheet());
  EXPECT_FALSE(h.state->sync().diagnosticIsCrashFollowUp());
  // Opening the sheet again while it is shown switches the variant.
  h.state->sync().openDiagnosticSheet(true);
  EXPECT_TRUE(h.state->sync().diagnosticIsCrashFollowUp());
}

}  // namespace
}  // namespace murvel
