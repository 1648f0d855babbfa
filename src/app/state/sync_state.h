// Sync with the cloud folder, export and import of sync packets, and the problem report.
//
// Main thread only. A pass and every file transfer run off the main thread, so a sync
// folder or a picked file whose lock another program holds never stops the window; the
// state resumes through a QPointer when they end. The quiet pass after an edit of a
// synced list is asked for by the root.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/services/sync_service.h"
#include "app/state/feature_context.h"

namespace murvel {

class SyncState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state makes it")
  Q_PROPERTY(QString syncDestinationLabel READ syncDestinationLabelText NOTIFY syncDestinationLabelChanged)
  Q_PROPERTY(QString syncStatusText READ syncStatusTextValue NOTIFY syncStatusTextChanged)
  Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
  Q_PROPERTY(bool isTransferring READ isTransferring NOTIFY isTransferringChanged)
  Q_PROPERTY(QString syncProposedFolder READ syncProposedFolder NOTIFY syncDestinationLabelChanged)
  Q_PROPERTY(bool showDiagnosticSheet READ showDiagnosticSheet WRITE setShowDiagnosticSheet NOTIFY showDiagnosticSheetChanged)
  Q_PROPERTY(bool diagnosticIsCrashFollowUp READ diagnosticIsCrashFollowUp NOTIFY diagnosticIsCrashFollowUpChanged)

public:
  static constexpr const char* kSyncFolderKey = "murvel.syncFolder";

  SyncState(FeatureContext context, std::shared_ptr<SyncService> service, QObject* parent = nullptr);

  // ---- Sync
  Q_INVOKABLE void syncNow(bool silent);
  // The cloud folder found on this machine that the user has not confirmed yet; empty
  // when there is none or one is confirmed.
  QString syncProposedFolder() const;
  // The user's confirmation of a sync folder (empty clears it); only a confirmed folder
  // is ever synced.
  Q_INVOKABLE void confirmSyncFolder(const QString& folder);
  SyncService& syncService() { return *service_; }

  // ---- Export and import of packet files
  // Asks the view for a file (syncExportPanelRequested); the view answers with
  // exportSyncBundleTo, or not at all when cancelled.
  Q_INVOKABLE void exportSyncBundle();
  Q_INVOKABLE void exportSyncBundleTo(const QUrl& fileUrl);
  // Asks the view for a file (syncImportPanelRequested); answered by importSyncBundleFrom.
  Q_INVOKABLE void importSyncBundle();
  Q_INVOKABLE void importSyncBundleFrom(const QUrl& fileUrl);

  // ---- The problem report
  Q_INVOKABLE void openDiagnosticSheet(bool crashFollowUp);
  // What the report says about this installation and its services; never dictated text.
  std::vector<std::string> diagnosticSummaryLines();
  std::string diagnosticFullReport();
  // Hands the prepared report to the user's mail client; false when none opened.
  bool openSupportMail(const std::string& subject);

  // ---- Reading
  const std::string& syncDestinationLabel() const { return destinationLabel_; }
  QString syncDestinationLabelText() const { return QString::fromStdString(destinationLabel_); }
  const std::string& syncStatusText() const { return statusText_; }
  QString syncStatusTextValue() const { return QString::fromStdString(statusText_); }
  bool isSyncing() const { return isSyncing_; }
  // An export or import is on its way; another asked for meanwhile is dropped.
  bool isTransferring() const { return isTransferring_; }
  bool showDiagnosticSheet() const { return showDiagnosticSheet_; }
  void setShowDiagnosticSheet(bool value);
  bool diagnosticIsCrashFollowUp() const { return diagnosticIsCrashFollowUp_; }

signals:
  void syncDestinationLabelChanged();
  void syncStatusTextChanged();
  void isSyncingChanged();
  void isTransferringChanged();
  // The views' file panels: the proposed file name and the button title.
  void syncExportPanelRequested(const QString& proposedName, const QString& buttonTitle);
  void syncImportPanelRequested(const QString& buttonTitle);
  void showDiagnosticSheetChanged();
  void diagnosticIsCrashFollowUpChanged();

private:
  QCoro::Task<> runSyncPass(bool silent, std::filesystem::path file);
  QCoro::Task<> runExport(std::filesystem::path file);
  QCoro::Task<> runImport(std::filesystem::path file);
  MurvelSyncDestination refreshDestination();
  void setStatus(std::string status);
  void setTransferring(bool value);
  void setDiagnosticIsCrashFollowUp(bool value);
  MurvelWorkspaceData& workspace() { return context_.workspace->mutableData(); }
  void saveAndTell();

  FeatureContext context_;
  std::shared_ptr<SyncService> service_;
  std::string destinationLabel_;
  std::string statusText_ = "Bereit";
  bool isSyncing_ = false;
  bool isTransferring_ = false;
  bool showDiagnosticSheet_ = false;
  bool diagnosticIsCrashFollowUp_ = false;
};

}  // namespace murvel
