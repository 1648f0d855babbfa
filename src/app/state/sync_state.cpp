// A pass works on a copy of the workspace taken at its start. When it ends, its written
// packet is merged into the lists as they are then, so modes, dictionary entries and
// snippets added, deleted or imported meanwhile survive; a request that arrives during a
// pass is dropped and the next pass carries its edit. An import merges into the lists as
// they are when its file has been read.
#include "app/state/sync_state.h"

#include <QPointer>
#include <unicode/locid.h>

#include "app/services/service_error.h"
#include "app/services/user_defaults.h"
#include "core/log.h"
#include "kit/core/foundation/format.h"

namespace murvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoDestination = "Sync-Ordner nicht aktiv";

int additions(const MurvelSyncMergeStats& s) { return s.addedModes + s.addedDictionaryEntries + s.addedSnippets; }

std::string shortTime() { return quorvin::Format::time(std::chrono::system_clock::now(), icu::Locale::getDefault()); }

std::string syncedLine(const MurvelSyncMergeStats& stats) {
  const int n = additions(stats);
  if (n < 1) return "Abgeglichen · " + shortTime();
  return "Abgeglichen (" + shortTime() + ") · +" + std::to_string(n) + " übernommen";
}

std::optional<fs::path> localFile(const QUrl& url) {
  if (url.isEmpty() || !url.isLocalFile()) return std::nullopt;
  const QString path = url.toLocalFile();
  if (path.isEmpty()) return std::nullopt;
  return fs::path(path.toStdString());
}

}  // namespace

SyncState::SyncState(FeatureContext context, std::shared_ptr<SyncService> service, QObject* parent)
    : QObject(parent), context_(std::move(context)), service_(std::move(service)) {
  refreshDestination();
}

// Hands the service the confirmed folder, or none when the key is missing or empty, and signals
// only when the label changes. syncNow calls this every time, so a pass goes to the destination as
// it is then, not as it was at the start.
MurvelSyncDestination SyncState::refreshDestination() {
  std::optional<fs::path> confirmed;
  if (auto folder = context_.defaults->string(kSyncFolderKey); folder && !folder->empty())
    confirmed = fs::path(*folder);
  MurvelSyncDestination destination = service_->destination(confirmed);
  if (destination.label() != destinationLabel_) {
    destinationLabel_ = destination.label();
    emit syncDestinationLabelChanged();
  }
  return destination;
}

void SyncState::setStatus(std::string status) {
  if (status == statusText_) return;
  statusText_ = std::move(status);
  emit syncStatusTextChanged();
}

// Call it after the edit, since save() queues a copy of the data as it stands. Its result is not
// used: while saves are suspended, readers still hear of the change.
void SyncState::saveAndTell() {
  context_.workspace->save();
  context_.workspace->edited();
}

void SyncState::syncNow(bool silent) {
  MurvelSyncDestination destination = refreshDestination();
  // Comes before the test for a running pass and ignores `silent`, so a missing destination shows
  // in the status even on a quiet call.
  if (!destination.fileURL()) {
    setStatus(kNoDestination);
    return;
  }
  if (isSyncing_) return;
  // Set before the coroutine starts, because that runs inside this call up to its first
  // suspension; if it finished there, a flag set afterwards would stay set.
  isSyncing_ = true;
  emit isSyncingChanged();
  // Dropping the task does not cancel it: the coroutine goes on detached and clears the flag
  // itself.
  auto pass = runSyncPass(silent, *destination.fileURL());
  (void)pass;
}

QCoro::Task<> SyncState::runSyncPass(bool silent, fs::path file) {
  // Turns null when this object is destroyed during the wait, so it is tested after the co_await
  // before any member is touched.
  QPointer<SyncState> self(this);
  std::optional<std::string> status;
  try {
    auto running = service_->synchronize(workspace(), std::move(file), service_->deviceName());
    MurvelSyncOutcome outcome = co_await running;
    if (!self) co_return;
    if (auto* result = std::get_if<MurvelSyncResult>(&outcome)) {
      if (result->stats.hasChanges()) {
        // Only the three lists are replaced; the rest of the workspace stays as it is. Nothing
        // suspends between the merge and the save, so no other main-thread edit can fall between
        // them.
        MurvelWorkspaceData& lists = workspace();
        MurvelSyncMergeResult merged = MurvelSyncEngine::merge(lists, result->packet);
        lists.modes = std::move(merged.workspace.modes);
        lists.dictionary = std::move(merged.workspace.dictionary);
        lists.snippets = std::move(merged.workspace.snippets);
        saveAndTell();
      }
      // Set for a silent pass too, and also when nothing changed, so the time shown is that of the
      // last successful pass.
      status = syncedLine(result->stats);
    } else if (!silent) {
      // After a silent failure the previous text stays.
      status = std::string("Fehler: ") + std::get<SyncError>(outcome).description();
    }
  } catch (const std::exception& e) {
    // Any failure ends the pass: a flag left set would drop every later one.
    if (!self) co_return;
    logEvent("sync.failed", failureFields(e));
    if (!silent) status = std::string("Fehler: ") + e.what();
  }
  if (status) setStatus(std::move(*status));
  // Text first, then the flag, then the signal: a listener to isSyncingChanged finds the final
  // text and can start the next pass at once.
  isSyncing_ = false;
  emit isSyncingChanged();
}

// Export and import share this flag, so either one keeps the other from starting.
void SyncState::setTransferring(bool value) {
  if (value == isTransferring_) return;
  isTransferring_ = value;
  emit isTransferringChanged();
}

void SyncState::exportSyncBundle() {
  emit syncExportPanelRequested(QString::fromUtf8(MurvelSyncPacket::exportFileName.data(),
                                                  static_cast<qsizetype>(MurvelSyncPacket::exportFileName.size())),
                                QStringLiteral("Exportieren"));
}

void SyncState::exportSyncBundleTo(const QUrl& fileUrl) {
  auto file = localFile(fileUrl);
  if (!file || isTransferring_) return;
  setTransferring(true);
  auto transfer = runExport(std::move(*file));
  (void)transfer;
}

QCoro::Task<> SyncState::runExport(fs::path file) {
  QPointer<SyncState> self(this);
  std::string status;
  try {
    // The packet holds only the synced lists: taken here, written on a worker.
    auto writing = service_->writePacket(
        MurvelSyncPacket::fromWorkspace(workspace(), service_->deviceName(), std::chrono::system_clock::now()), file);
    co_await writing;
    // `file` was handed on above without a move because its name is needed here; /tmp/a.json shows
    // as "a.json".
    status = "Exportiert: " + file.filename().string();
  } catch (const std::exception& e) {
    status = std::string("Export fehlgeschlagen: ") + e.what();
  }
  // Placed after the try block, so success and failure both pass it before a member is used.
  if (!self) co_return;
  setStatus(std::move(status));
  setTransferring(false);
}

void SyncState::importSyncBundle() { emit syncImportPanelRequested(QStringLiteral("Importieren")); }

void SyncState::importSyncBundleFrom(const QUrl& fileUrl) {
  auto file = localFile(fileUrl);
  if (!file || isTransferring_) return;
  setTransferring(true);
  auto transfer = runImport(std::move(*file));
  (void)transfer;
}

QCoro::Task<> SyncState::runImport(fs::path file) {
  QPointer<SyncState> self(this);
  std::optional<std::string> status;
  try {
    auto reading = service_->readPacket(std::move(file));
    std::optional<MurvelSyncPacket> packet = co_await reading;
    if (!self) co_return;
    // With neither a packet nor an exception the old status stays, and only the flag is cleared
    // below.
    if (packet) {
      MurvelSyncMergeResult merged = MurvelSyncEngine::merge(workspace(), *packet);
      workspace() = std::move(merged.workspace);
      saveAndTell();
      const int n = additions(merged.stats);
      status = n < 1 ? std::string("Importiert · alles bereits vorhanden")
                     : "Importiert · +" + std::to_string(n) + " neue Einträge";
    }
  } catch (const std::exception& e) {
    status = std::string("Import fehlgeschlagen: ") + e.what();
  }
  if (!self) co_return;
  if (status) setStatus(std::move(*status));
  setTransferring(false);
}

QString SyncState::syncProposedFolder() const {
  if (auto folder = context_.defaults->string(kSyncFolderKey); folder && !folder->empty()) return {};
  auto proposed = service_->proposedFolder();
  return proposed ? QString::fromStdString(proposed->string()) : QString();
}

void SyncState::confirmSyncFolder(const QString& folder) {
  // Blanks alone count as empty. Any other path is normalised as text, without looking at the
  // disk: /data/x/../Sync is stored as /data/Sync.
  if (folder.trimmed().isEmpty())
    context_.defaults->remove(kSyncFolderKey);
  else
    context_.defaults->set(kSyncFolderKey, fs::path(folder.toStdString()).lexically_normal().string());
  refreshDestination();
  // The proposal is gone even where the label stays.
  emit syncDestinationLabelChanged();
}

void SyncState::openDiagnosticSheet(bool crashFollowUp) {
  // The kind is set before the sheet shows, so a view that opens on the signal reads the right
  // one.
  setDiagnosticIsCrashFollowUp(crashFollowUp);
  setShowDiagnosticSheet(true);
}

void SyncState::setShowDiagnosticSheet(bool value) {
  if (value == showDiagnosticSheet_) return;
  showDiagnosticSheet_ = value;
  emit showDiagnosticSheetChanged();
}

void SyncState::setDiagnosticIsCrashFollowUp(bool value) {
  if (value == diagnosticIsCrashFollowUp_) return;
  diagnosticIsCrashFollowUp_ = value;
  emit diagnosticIsCrashFollowUpChanged();
}

}  // namespace murvel
