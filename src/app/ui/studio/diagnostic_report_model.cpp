/*
 * Feeds the problem report sheet from four attached state objects. When they are attached, the
 * report variant is read once and the summary is filled; after that, readiness and workspace
 * changes refresh the summary lines. The captions, title and mail subject are all derived from the
 * one crashFollowUp_ flag, so they cannot disagree. Copying, mailing and closing do nothing until
 * the features are attached.
 */
#include "app/ui/studio/diagnostic_report_model.h"

#include "app/services/diagnostic_log.h"
#include "app/ui/studio/shell_texts.h"

namespace murvel {

void DiagnosticReportModel::featuresAttached() {
  // The variant is fixed when the sheet is made.
  crashFollowUp_ = sync_->diagnosticIsCrashFollowUp();
  // The connections and updateSummary() use the pointers unchecked; they rely on hasFeatures()
  // requiring all four objects.
  connect(readiness_, &ReadinessState::statusChanged, this, &DiagnosticReportModel::updateSummary);
  connect(settings_, &SettingsState::workspaceChanged, this, &DiagnosticReportModel::updateSummary);
  updateSummary();
}

QString DiagnosticReportModel::caption() const { return QString::fromStdString(reportVariant(crashFollowUp_).caption); }
bool DiagnosticReportModel::captionIsRed() const { return reportVariant(crashFollowUp_).captionIsRed; }
QString DiagnosticReportModel::title() const { return QString::fromStdString(reportVariant(crashFollowUp_).title); }
QString DiagnosticReportModel::mailSubject() const {
  return QString::fromStdString(reportVariant(crashFollowUp_).mailSubject);
}

QString DiagnosticReportModel::mailButtonText() const {
  return QStringLiteral("E-Mail an %1 öffnen").arg(QString::fromStdString(MacDiagnosticLog::supportEmail()));
}

QString DiagnosticReportModel::copyButtonText() const {
  return copied_ ? QStringLiteral("Kopiert") : QStringLiteral("Diagnose-Bericht kopieren");
}

void DiagnosticReportModel::updateSummary() {
  QStringList lines;
  for (const std::string& line : sync_->diagnosticSummaryLines()) lines << QString::fromStdString(line);
  // Many readiness or workspace changes leave these lines as they were; comparing first spares the
  // view a needless update.
  if (lines == summaryLines_) return;
  summaryLines_ = lines;
  emit summaryLinesChanged();
}

void DiagnosticReportModel::copyReport() {
  if (!attached()) return;
  desktop_->copyText(sync_->diagnosticFullReport());
  // A repeated copy still replaces the clipboard text above, but the button already reads
  // "Kopiert", so no second signal is needed.
  if (copied_) return;
  copied_ = true;
  emit copiedChanged();
}

void DiagnosticReportModel::sendMail() {
  if (!attached()) return;
  // Without a mail application nothing opens; the sheet closes all the same.
  sync_->openSupportMail(mailSubject().toStdString());
  close();
}

void DiagnosticReportModel::close() {
  // The sheet is closed through the flag in the sync state; this model holds no open or closed
  // state of its own.
  if (attached()) sync_->setShowDiagnosticSheet(false);
}

}  // namespace murvel
