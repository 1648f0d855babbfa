// Sync with the cloud folder, export and import of sync packets, and the problem report.
//
// A pass works on a copy of the workspace taken at its start. When it ends, its written
// packet is merged into the lists as they are then, so modes, dictionary entries and
// snippets added, deleted or imported meanwhile survive; a request that arrives during a
// pass is dropped and the next pass carries its edit.
#include <unicode/locid.h>

#include "app/services/service_error.h"
#include "app/services/user_defaults.h"
#include "app/state/murvel_app_state.h"
#include "core/log.h"
#include "kit/core/foundation/format.h"

namespace murvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoDestination = "Sync-Ordner nicht aktiv";

// Counts additions only. One mode, two dictionary entries and no snippet give 3, shown as "+3"; a
// merge that only removes entries gives 0 and the plain line.
int additions(const MurvelSyncMergeStats& s) { return s.addedModes + s.addedDictionaryEntries + s.addedSnippets; }

std::string shortTime() { return quorvin::Format::time(std::chrono::system_clock::now(), icu::Locale::getDefault()); }

std::string syncedLine(const MurvelSyncMergeStats& stats) {
  const int n = additions(stats);
  if (n < 1) return "Abgeglichen · " + shortTime();
  return "Abgeglichen (" + shortTime() + ") · +" + std::to_string(n) + " übernommen";
}

// Gives nothing for an empty or non-local URL; the export and import then return without touching
// the status.
std::optional<fs::path> localFile(const QUrl& url) {
  if (url.isEmpty() || !url.isLocalFile()) return std::nullopt;
  const QString path = url.toLocalFile();
  if (path.isEmpty()) return std::nullopt;
  return fs::path(path.toStdString());
}

}  // namespace

// Reads the folder afresh on each call and updates the label with it. An empty stored folder
// counts as none.
MurvelSyncDestination MurvelAppState::refreshSyncDestination() {
  std::optional<fs::path> confirmed;
  if (auto folder = userDefaults_->string(kSyncFolderKey); folder && !folder->empty()) confirmed = fs::path(*folder);
  MurvelSyncDestination destination = syncService_->destination(confirmed);
  setSyncDestinationLabel(destination.label());
  return destination;
}

// The destination is checked before the running flag, so a missing folder is reported even during
// a pass, and for a silent request too. The status signal is sent only when the text changes.
void MurvelAppState::syncNow(bool silent) {
  MurvelSyncDestination destination = refreshSyncDestination();
  if (!destination.fileURL()) {
    if (syncStatusText_ != kNoDestination) {
      syncStatusText_ = kNoDestination;
      emit syncStatusTextChanged();
    }
    return;
  }
  if (isSyncing_) return;
  // Set before the coroutine starts, so a request arriving while the pass is suspended is turned
  // away above.
  isSyncing_ = true;
  emit isSyncingChanged();
  auto pass = runSyncPass(silent, *destination.fileURL());
  (void)pass;
}

// The path is taken by value because the caller's destination is gone once syncNow returns.
// `silent` withholds only error texts; a successful pass updates the status either way.
QCoro::Task<> MurvelAppState::runSyncPass(bool silent, fs::path file) {
  QPointer<MurvelAppState> self(this);
  std::optional<std::string> status;
  try {
    auto running = syncService_->synchronize(workspace_, std::move(file), syncService_->deviceName());
    MurvelSyncOutcome outcome = co_await running;
    if (!self) co_return;
    if (auto* result = std::get_if<MurvelSyncResult>(&outcome)) {
      if (result->stats.hasChanges()) {
        // Merges with the workspace as it is now, not the copy the pass started from. Only the
        // three synced lists are taken over; settings and history stay untouched.
        MurvelSyncMergeResult merged = MurvelSyncEngine::merge(workspace_, result->packet);
        workspace_.modes = std::move(merged.workspace.modes);
        workspace_.dictionary = std::move(merged.workspace.dictionary);
        workspace_.snippets = std::move(merged.workspace.snippets);
        saveWorkspace();
        workspaceEdited();
      }
      status = syncedLine(result->stats);
    } else if (!silent) {
      status = std::string("Fehler: ") + std::get<SyncError>(outcome).description();
    }
  } catch (const std::exception& e) {
    // Any failure ends the pass: a flag left set would drop every later one.
    if (!self) co_return;
    logEvent("sync.failed", failureFields(e));
    if (!silent) status = std::string("Fehler: ") + e.what();
  }
  // A silent failure leaves `status` unset, so the previous text stays.
  if (status && *status != syncStatusText_) {
    syncStatusText_ = *status;
    emit syncStatusTextChanged();
  }
  isSyncing_ = false;
  emit isSyncingChanged();
}

// Only asks for the panel; exportSyncBundleTo does the writing once it is given a file.
void MurvelAppState::exportSyncBundle() {
  emit syncExportPanelRequested(QString::fromUtf8(MurvelSyncPacket::exportFileName.data(),
                                                  static_cast<qsizetype>(MurvelSyncPacket::exportFileName.size())),
                                QStringLiteral("Exportieren"));
}

void MurvelAppState::exportSyncBundleTo(const QUrl& fileUrl) {
  auto file = localFile(fileUrl);
  if (!file) return;
  std::string status;
  try {
    syncService_->writePacket(
        MurvelSyncPacket::fromWorkspace(workspace_, syncService_->deviceName(), std::chrono::system_clock::now()),
        *file);
    status = "Exportiert: " + file->filename().string();
  } catch (const std::exception& e) {
    status = std::string("Export fehlgeschlagen: ") + e.what();
  }
  if (status != syncStatusText_) {
    syncStatusText_ = status;
    emit syncStatusTextChanged();
  }
}

void MurvelAppState::importSyncBundle() { emit syncImportPanelRequested(QStringLiteral("Importieren")); }

void MurvelAppState::importSyncBundleFrom(const QUrl& fileUrl) {
  auto file = localFile(fileUrl);
  if (!file) return;
  std::string status;
  try {
    std::optional<MurvelSyncPacket> packet = syncService_->readPacket(*file);
    // Without a packet the import ends quietly, with workspace and status unchanged.
    if (!packet) return;
    MurvelSyncMergeResult merged = MurvelSyncEngine::merge(workspace_, *packet);
    // The whole workspace can be replaced here, unlike in runSyncPass: nothing suspends between
    // merge and assignment, so no edit can fall in between.
    workspace_ = std::move(merged.workspace);
    saveWorkspace();
    workspaceEdited();
    const int n = additions(merged.stats);
    status = n < 1 ? std::string("Importiert · alles bereits vorhanden")
                   : "Importiert · +" + std::to_string(n) + " neue Einträge";
  } catch (const std::exception& e) {
    status = std::string("Import fehlgeschlagen: ") + e.what();
  }
  if (status != syncStatusText_) {
    syncStatusText_ = status;
    emit syncStatusTextChanged();
  }
}

void MurvelAppState::openDiagnosticSheet(bool crashFollowUp) {
  // Set before the sheet is shown, so it opens with the right kind.
  setDiagnosticIsCrashFollowUp(crashFollowUp);
  setShowDiagnosticSheet(true);
}

// An empty string means there is nothing to propose: a folder is already confirmed, or the service
// has no suggestion.
QString MurvelAppState::syncProposedFolder() const {
  if (auto folder = userDefaults_->string(kSyncFolderKey); folder && !folder->empty()) return {};
  auto proposed = syncService_->proposedFolder();
  return proposed ? QString::fromStdString(proposed->string()) : QString();
}

// A blank folder removes the key, so the refresh below works without a confirmed one. Otherwise
// the path is tidied as text only, without looking at the disk: "/home/a/../b/Sync" is stored as
// "/home/b/Sync".
void MurvelAppState::confirmSyncFolder(const QString& folder) {
  if (folder.trimmed().isEmpty())
    userDefaults_->remove(kSyncFolderKey);
  else
    userDefaults_->set(kSyncFolderKey, fs::path(folder.toStdString()).lexically_normal().string());
  refreshSyncDestination();
  emit syncDestinationLabelChanged();
}

}  // namespace murvel
