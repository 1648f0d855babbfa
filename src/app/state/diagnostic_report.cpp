// The problem report's view of the state: versions, the speech model, the active text
// engine and the permissions. Never any dictated text.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QSysInfo>
#include <QUrl>

#include "app/engine/diagnostic_log.h"
#include "app/state/murvel_app_state.h"

namespace murvel {

namespace {

MacDiagnosticLog::ReportInputs reportInputs(DictationServices& services, const MurvelSettings& settings) {
  MacDiagnosticLog::ReportInputs in;
  in.version = QCoreApplication::applicationVersion().toStdString();
  in.systemName = QSysInfo::prettyProductName().toStdString();
  in.architecture = QSysInfo::currentCpuArchitecture().toStdString();
  double progress = 0;
  auto status = services.speechStatus(&progress);
  in.speechStatus = MacDiagnosticLog::speechStatusText(static_cast<MacDiagnosticLog::SpeechState>(status), progress);
  in.engineName = std::string(displayName(settings.activeEngine));
  in.microphoneOK = services.microphoneAuthorized();
  in.accessibilityOK = services.accessibilityAuthorized();
  in.technicalLines = services.technicalReportLines();
  return in;
}

static_assert(static_cast<int>(DictationServices::SpeechStatus::failed) ==
              static_cast<int>(MacDiagnosticLog::SpeechState::failed));

}  // namespace

std::vector<std::string> MurvelAppState::diagnosticSummaryLines() {
  return diagnosticLog().buildSummaryLines(reportInputs(*services_, workspace_.settings));
}

std::string MurvelAppState::diagnosticFullReport() {
  return diagnosticLog().buildFullReport(reportInputs(*services_, workspace_.settings));
}

bool MurvelAppState::openSupportMail(const std::string& subject) {
  std::string url = diagnosticLog().supportMailURL(reportInputs(*services_, workspace_.settings), subject);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

QStringList MurvelAppState::diagnosticSummary() {
  QStringList out;
  for (const auto& line : diagnosticSummaryLines()) out << QString::fromStdString(line);
  return out;
}

bool MurvelAppState::openSupportMailForSheet() {
  return openSupportMail(diagnosticIsCrashFollowUp_ ? "Murvel Linux · Absturzbericht" : "Murvel Linux · Problem melden");
}

}  // namespace murvel
