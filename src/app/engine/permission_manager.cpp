#include "app/engine/permission_manager.h"

#include <QProcess>
#include <QStandardPaths>

#include "app/engine/desktop_trust.h"
#include "platform/atspi/a11y_status.h"
#include "platform/audio/pulse_client.h"

namespace murvel {

namespace {

// The first settings tool found, with its arguments.
void openFirst(const std::vector<std::pair<QString, QStringList>>& tools) {
  for (const auto& [program, arguments] : tools) {
    if (QStandardPaths::findExecutable(program).isEmpty()) continue;
    if (QProcess::startDetached(program, arguments)) return;
  }
}

}  // namespace

PermissionManager::PermissionManager(QObject* parent)
    : PermissionManager(Probes{[] { return pulse::PulseClient::shared() != nullptr; }, [] { return isDesktopTrusted(); },
                               [] { return atspi::setAccessibilityEnabled(true); },
                               [] { return QString::fromStdString(murvel::desktopUnavailableReason().value_or("")); }},
                        parent) {}

PermissionManager::PermissionManager(Probes probes, QObject* parent) : QObject(parent), probes_(std::move(probes)) {}

void PermissionManager::setMicrophone(bool value) {
  if (value == microphoneAuthorized_) return;
  microphoneAuthorized_ = value;
  emit microphoneAuthorizedChanged();
}

void PermissionManager::setAccessibility(bool value) {
  const QString reason = probes_.unavailableReason ? probes_.unavailableReason() : QString();
  if (value == accessibilityAuthorized_ && reason == unavailableReason_) return;
  accessibilityAuthorized_ = value;
  unavailableReason_ = reason;
  emit accessibilityAuthorizedChanged();
}

void PermissionManager::refresh() {
  setMicrophone(probes_.microphone && probes_.microphone());
  setAccessibility(probes_.accessibility && probes_.accessibility());
}

bool PermissionManager::requestMicrophone() {
  setMicrophone(probes_.microphone && probes_.microphone());
  return microphoneAuthorized_;
}

void PermissionManager::promptAccessibility() {
  if (probes_.enableAccessibility) probes_.enableAccessibility();
  setAccessibility(probes_.accessibility && probes_.accessibility());
}

void PermissionManager::openMicrophoneSettings() {
  openFirst({{"gnome-control-center", {"sound"}}, {"systemsettings", {"kcm_pulseaudio"}}, {"pavucontrol", {"-t", "4"}}});
}

void PermissionManager::openAccessibilitySettings() {
  openFirst({{"gnome-control-center", {"universal-access"}}, {"systemsettings", {"kcm_access"}}});
}

}  // namespace murvel
