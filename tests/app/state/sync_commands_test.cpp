// Sync passes, export and import of sync packets and the problem-report sheet, on a fake
// sync folder whose passes a test can hold open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "app/services/user_defaults.h"
#include "state_fixture.h"

namespace murvel {
namespace {

using testing::StateHarness;
namespace fs = std::filesystem;

std::string status(StateHarness& h) { return h.state->syncStatusTextValue().toStdString(); }

// A state whose confirmed sync folder holds (or will hold) the sync file.
struct SyncHarness : StateHarness {
  SyncHarness() {
    syncFile = folder / "cloud" / "Murvel" / "murvel-sync-v1.json";
    sync->syncFile = syncFile;
    state->confirmSyncFolder(QString::fromStdString((folder / "cloud").string()));
  }
  // Another machine's packet in the sync file.
  void remotePacket(const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::vector<std::string>& snippetTriggers = {}) {
    MurvelWorkspaceData remote = MurvelStore(folder / "none.json").load();
    for (const auto& [spoken, written] : entries) remote.dictionary.push_back({Uuid::random(), spoken, written});
    for (const auto& t : snippetTriggers) remote.snippets.push_back({Uuid::random(), t, "Text " + t, true});
    MurvelSyncEngine::writeCoordinatedPacket(
        MurvelSyncPacket::fromWorkspace(remote, "Laptop", std::chrono::system_clock::now()), syncFile);
  }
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
  h.sync->proposed = h.folder / "Nextcloud";
  EXPECT_EQ(h.state->syncProposedFolder().toStdString(), (h.folder / "Nextcloud").string());
  h.state->syncNow(true);
  EXPECT_EQ(status(h), "Sync-Ordner nicht aktiv");
  EXPECT_EQ(h.state->syncDestinationLabel(), "Kein Sync-Ordner eingerichtet");
  EXPECT_FALSE(h.state->isSyncing());
  EXPECT_TRUE(h.sync->passInputs.empty());

  h.state->confirmSyncFolder(QString::fromStdString((h.folder / "cloud").string()));
  EXPECT_TRUE(h.state->syncProposedFolder().isEmpty());
  EXPECT_EQ(UserDefaults(h.folder / "defaults.json").string(MurvelAppState::kSyncFolderKey), (h.folder / "cloud").string());
  h.state->syncNow(false);
  EXPECT_EQ(h.sync->passInputs.size(), 1u);
  EXPECT_TRUE(status(h).starts_with("Abgeglichen · ")) << status(h);
  EXPECT_TRUE(fs::exists(h.folder / "cloud" / "Murvel" / "murvel-sync-v1.json"));
}

TEST(SyncCommands, StatusLinesCountOnlyAdditions) {
  SyncHarness h;
  h.remotePacket({{"kuber netes", "Kubernetes"}, {"pi torch", "PyTorch"}}, {"mfg"});
  h.state->syncNow(false);
  EXPECT_TRUE(status(h).starts_with("Abgeglichen (")) << status(h);
  EXPECT_TRUE(status(h).ends_with(") · +3 übernommen")) << status(h);
  EXPECT_TRUE(h.hasWritten("Kubernetes"));
  EXPECT_TRUE(MurvelStore(h.writtenWorkspace()).load().dictionary == h.state->workspace().dictionary);

  // A pass that only removes (another machine deleted an entry) takes it over, n = 0.
  MurvelWorkspaceData remote = h.state->workspace();
  auto removed = std::find_if(remote.dictionary.begin(), remote.dictionary.end(),
                              [](const DictionaryEntry& e) { return e.written == "PyTorch"; });
  remote.deletedDictionaryKeys.push_back(MurvelSyncEngine::normalizeKey(removed->written));
  remote.dictionary.erase(removed);
  MurvelSyncEngine::writeCoordinatedPacket(MurvelSyncPacket::fromWorkspace(remote, "Laptop", std::chrono::system_clock::now()),
                                           h.syncFile);
  h.state->syncNow(true);
  EXPECT_FALSE(h.hasWritten("PyTorch"));
  EXPECT_TRUE(status(h).starts_with("Abgeglichen · ")) << status(h);
}

TEST(SyncCommands, EditsAndImportsDuringAPassSurviveAndASecondRequestIsDropped) {
  SyncHarness h;
  h.remotePacket({{"kuber netes", "Kubernetes"}});
  h.sync->hold = true;
  h.state->syncNow(true);
  EXPECT_TRUE(h.state->isSyncing());
  // Edits made while the pass runs; the edit asks for a pass of its own, which is dropped.
  h.state->addDictionaryEntry("zettel kasten", "Zettelkasten");
  h.state->addSnippet("gruss", "Viele Grüße");
  const Uuid starter = DictionaryEntry::starterEntries().front().id;
  h.state->deleteDictionaryEntry(starter);
  h.state->syncNow(false);
  EXPECT_EQ(h.sync->passInputs.size(), 1u);
  h.sync->finishPass();
  EXPECT_FALSE(h.state->isSyncing());
  EXPECT_TRUE(h.hasWritten("Kubernetes"));
  EXPECT_TRUE(h.hasWritten("Zettelkasten"));
  EXPECT_TRUE(std::any_of(h.state->workspace().snippets.begin(), h.state->workspace().snippets.end(),
                          [](const VoiceSnippet& s) { return s.trigger == "gruss"; }));
  EXPECT_TRUE(std::none_of(h.state->workspace().dictionary.begin(), h.state->workspace().dictionary.end(),
                           [&](const DictionaryEntry& e) { return e.id == starter; }));
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().dictionary, h.state->workspace().dictionary);
  // The next pass carries the edits to the file.
  h.state->syncNow(true);
  auto packet = MurvelSyncEngine::readCoordinatedPacket(h.syncFile);
  ASSERT_TRUE(packet);
  EXPECT_TRUE(std::any_of(packet->dictionary.begin(), packet->dictionary.end(),
                          [](const DictionaryEntry& e) { return e.written == "Zettelkasten"; }));
}

TEST(SyncCommands, FailuresSpeakOnlyWhenNotSilent) {
  SyncHarness h;
  h.state->syncNow(true);
  const std::string before = status(h);
  h.sync->failWith = SyncError(SyncError::writeNoPermission, "murvel-sync-v1.json", EACCES);
  const std::string description = h.sync->failWith->description();
  auto workspace = h.state->workspace();
  h.state->syncNow(true);
  EXPECT_EQ(status(h), before);
  EXPECT_FALSE(h.state->isSyncing());
  h.state->syncNow(false);
  EXPECT_EQ(status(h), "Fehler: " + description);
  EXPECT_EQ(h.state->workspace(), workspace);
}

// A pass that fails with anything but its own error type still ends: the next one runs.
TEST(SyncCommands, AnyFailureEndsThePass) {
  SyncHarness h;
  h.sync->throwOther = "Speicher voll";
  h.state->syncNow(true);
  EXPECT_FALSE(h.state->isSyncing());
  h.state->syncNow(false);
  EXPECT_FALSE(h.state->isSyncing());
  EXPECT_EQ(status(h), "Fehler: Speicher voll");
  h.sync->throwOther.reset();
  const size_t passes = h.sync->passInputs.size();
  h.state->syncNow(false);
  EXPECT_EQ(h.sync->passInputs.size(), passes + 1) << "a later pass was dropped";
  EXPECT_TRUE(status(h).starts_with("Abgeglichen")) << status(h);
}

TEST(SyncCommands, ExportAndImport) {
  StateHarness h;
  QString proposed, button;
  QObject::connect(h.state.get(), &MurvelAppState::syncExportPanelRequested, [&](const QString& n, const QString& b) {
    proposed = n;
    button = b;
  });
  h.state->exportSyncBundle();
  EXPECT_EQ(proposed, "Murvel-Sync.murvel.json");
  EXPECT_EQ(button, "Exportieren");
  QString importButton;
  QObject::connect(h.state.get(), &MurvelAppState::syncImportPanelRequested, [&](const QString& b) { importButton = b; });
  h.state->importSyncBundle();
  EXPECT_EQ(importButton, "Importieren");

  // Cancelled panels change nothing.
  h.state->exportSyncBundleTo(QUrl());
  h.state->importSyncBundleFrom(QUrl());
  EXPECT_EQ(status(h), "Bereit");

  const fs::path file = h.folder / "Murvel-Sync.murvel.json";
  h.state->exportSyncBundleTo(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  EXPECT_EQ(status(h), "Exportiert: Murvel-Sync.murvel.json");
  auto workspace = h.state->workspace();
  h.state->importSyncBundleFrom(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  EXPECT_EQ(status(h), "Importiert · alles bereits vorhanden");
  EXPECT_EQ(h.state->workspace(), workspace);

  // A packet from another machine: its entries and its deletion lists come in.
  MurvelWorkspaceData other = workspace;
  other.dictionary.push_back({Uuid::random(), "kuber netes", "Kubernetes"});
  other.snippets.push_back({Uuid::random(), "adr", "Hauptstraße 1", true});
  other.deletedModeIDs.push_back("mode.custom.old");
  MurvelSyncEngine::writeCoordinatedPacket(MurvelSyncPacket::fromWorkspace(other, "Laptop", std::chrono::system_clock::now()),
                                           file);
  h.state->importSyncBundleFrom(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  EXPECT_EQ(status(h), "Importiert · +2 neue Einträge");
  EXPECT_EQ(h.state->workspace().deletedModeIDs, std::vector<std::string>{"mode.custom.old"});
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().snippets, h.state->workspace().snippets);

  // Unreadable and missing files.
  const fs::path broken = h.folder / "kaputt.json";
  std::ofstream(broken) << "{ \"schemaVersion\": ";
  workspace = h.state->workspace();
  h.state->importSyncBundleFrom(QUrl::fromLocalFile(QString::fromStdString(broken.string())));
  EXPECT_TRUE(status(h).starts_with("Import fehlgeschlagen: ")) << status(h);
  EXPECT_EQ(h.state->workspace(), workspace);
  const std::string failed = status(h);
  h.state->importSyncBundleFrom(QUrl::fromLocalFile(QString::fromStdString((h.folder / "fehlt.json").string())));
  EXPECT_EQ(status(h), failed);

  // A folder that cannot be written.
  fs::create_directories(h.folder / "ro");
  fs::permissions(h.folder / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  h.state->exportSyncBundleTo(QUrl::fromLocalFile(QString::fromStdString((h.folder / "ro" / "x.json").string())));
  if (::geteuid() != 0) {
    EXPECT_TRUE(status(h).starts_with("Export fehlgeschlagen: ")) << status(h);
  }
  fs::permissions(h.folder / "ro", fs::perms::owner_all);
}

TEST(SyncCommands, AnEditWithSyncOnRunsAQuietPass) {
  SyncHarness h;
  h.state->addDictionaryEntry("muhr vell", "Murvel");
  EXPECT_EQ(h.sync->passInputs.size(), 1u);
  auto packet = MurvelSyncEngine::readCoordinatedPacket(h.syncFile);
  ASSERT_TRUE(packet);
  h.state->mutableWorkspace().settings.enableICloudSync = false;
  h.state->addDictionaryEntry("zwei", "Zwei");
  EXPECT_EQ(h.sync->passInputs.size(), 1u);
}

TEST(SyncCommands, ProblemReportOpensInItsNormalVariant) {
  StateHarness h;
  h.state->openDiagnosticSheet(false);
  EXPECT_TRUE(h.state->showDiagnosticSheet());
  EXPECT_FALSE(h.state->diagnosticIsCrashFollowUp());
  h.state->openDiagnosticSheet(true);
  EXPECT_TRUE(h.state->diagnosticIsCrashFollowUp());
}

}  // namespace
}  // namespace murvel
