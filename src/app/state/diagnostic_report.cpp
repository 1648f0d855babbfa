// The problem report's view of the state: versions, the speech model, the active text
// engine and the permissions. Never any dictated text.
#include <QDesktopServices>
#include <QSysInfo>
#include <QUrl>

#include "app/services/build_identity.h"
#include "app/services/diagnostic_log.h"
#include "app/state/sync_state.h"

namespace murvel {

namespace {

MacDiagnosticLog::ReportInputs reportInputs(SpeechServices& speech, PlatformServices& platform,
                                            const MurvelSettings& settings) {
  MacDiagnosticLog::ReportInputs in;
  in.version = programVersion();
  in.build = programBuild();
  in.systemName = QSysInfo::prettyProductName().toStdString();
  in.architecture = QSysInfo::currentCpuArchitecture().toStdString();
  double progress = 0;
  auto status = speech.speechStatus(&progress);
  in.speechStatus = MacDiagnosticLog::speechStatusText(static_cast<MacDiagnosticLog::SpeechState>(status), progress);
  in.engineName = std::string(displayName(settings.activeEngine));
  in.microphoneOK = platform.microphoneAuthorized();
  in.accessibilityOK = platform.accessibilityAuthorized();
  in.technicalLines = platform.technicalReportLines();
  return in;
}

static_assert(static_cast<int>(SpeechServices::SpeechStatus::failed) ==
              static_cast<int>(MacDiagnosticLog::SpeechState::failed));

}  // namespace

std::vector<std::string> SyncState::diagnosticSummaryLines() {
  return context_.log().buildSummaryLines(
      reportInputs(*context_.services->speech, *context_.services->platform, context_.workspace->data().settings));
}

std::string SyncState::diagnosticFullReport() {
  return context_.log().buildFullReport(
      reportInputs(*context_.services->speech, *context_.services->platform, context_.workspace->data().settings));
}

bool SyncState::openSupportMail(const std::string& subject) {
  std::string url = context_.log().supportMailURL(
      reportInputs(*context_.services->speech, *context_.services->platform, context_.workspace->data().settings),
      subject);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace murvel
