#include "app/ui/studio/diagnostic_report_model.h"

#include "app/services/diagnostic_log.h"
#include "app/ui/studio/shell_texts.h"

namespace murvel {

void DiagnosticReportModel::stateAttached(MurvelAppState& state) {
  // The variant is fixed when the sheet is made.
  crashFollowUp_ = state.sync().diagnosticIsCrashFollowUp();
  connect(&state, &MurvelAppState::serviceStatusChanged, this, &DiagnosticReportModel::updateSummary);
  connect(&state, &MurvelAppState::workspaceChanged, this, &DiagnosticReportModel::updateSummary);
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
  for (const std::string& line : state().sync().diagnosticSummaryLines()) lines << QString::fromStdString(line);
  if (lines == summaryLines_) return;
  summaryLines_ = lines;
  emit summaryLinesChanged();
}

void DiagnosticReportModel::copyReport() {
  if (!hasState()) return;
  state().outputServices().setClipboardText(state().sync().diagnosticFullReport());
  if (copied_) return;
  copied_ = true;
  emit copiedChanged();
}

void DiagnosticReportModel::sendMail() {
  if (!hasState()) return;
  // Without a mail application nothing opens; the sheet closes all the same.
  state().sync().openSupportMail(mailSubject().toStdString());
  close();
}

void DiagnosticReportModel::close() {
  if (hasState()) state().sync().setShowDiagnosticSheet(false);
}

}  // namespace murvel
