/*
 * Answers for the desktop session by delegating: permission questions go to the shared permission
 * manager, hotkey calls to the manager owned here, and session facts to desktopBackends(). A
 * change of the opt-ins runs through all three: the back ends are updated, the hotkey renews its
 * source and the permissions are read again. Status observers hang on signals of objects that
 * outlive this one, so the connections are kept and cut by hand.
 */
#include "app/engine/desktop_platform_services.h"

#include <QCoreApplication>

#include "app/engine/compositor_binding_source.h"
#include "app/engine/desktop_backends.h"
#include "app/engine/desktop_trust.h"
#include "app/engine/global_hotkey_manager.h"
#include "app/engine/parakeet_service.h"
#include "app/engine/permission_manager.h"
#include "kit/core/foundation/app_config.h"
#include "platform/xdg/xdg_autostart.h"
#include "runtime/asr/cpu_backend.h"

namespace murvel {

DesktopPlatformServices::DesktopPlatformServices(PermissionManager& permissions, ParakeetService& parakeet,
                                                 ShortcutNotifications& shortcuts)
    : permissions_(permissions), parakeet_(parakeet), hotkey_(std::make_unique<GlobalHotkeyManager>(shortcuts)) {
  permissions_.refresh();
}

// The senders outlive this object, so without the disconnect the observer would still be called
// after it is gone.
DesktopPlatformServices::~DesktopPlatformServices() {
  for (const auto& c : statusConnections_) QObject::disconnect(c);
}

void DesktopPlatformServices::refreshPermissions() { permissions_.refresh(); }
bool DesktopPlatformServices::microphoneAuthorized() const { return permissions_.microphoneAuthorized(); }
bool DesktopPlatformServices::accessibilityAuthorized() const { return permissions_.accessibilityAuthorized(); }
// Live insertion posts the paste keystroke; it needs no AT-SPI.
bool DesktopPlatformServices::isAccessibilityTrusted() { return mayPostKeystrokes(); }

QCoro::Task<bool> DesktopPlatformServices::requestMicrophoneOffThread() {
  auto request = permissions_.requestMicrophoneOffThread();
  co_return co_await std::move(request);
}

void DesktopPlatformServices::openMicrophoneSettings() { permissions_.openMicrophoneSettings(); }
QObject* DesktopPlatformServices::permissionsObject() { return &permissions_; }

// A second call replaces both functions. isRecording is kept as a function, so the hotkey can ask
// for the state at the moment it needs it.
void DesktopPlatformServices::installHotkey(std::function<void(HotkeyAction)> onAction,
                                            std::function<bool()> isRecording) {
  hotkey_->onAction = std::move(onAction);
  hotkey_->isRecordingProvider = std::move(isRecording);
}

void DesktopPlatformServices::setHotkeyChoice(HotkeyChoice choice) { hotkey_->setChoice(choice); }

void DesktopPlatformServices::startHotkey() {
  // A second process must never answer the hotkey beside the running instance.
  if (isDesktopInputArmed()) hotkey_->start();
}

void DesktopPlatformServices::clearHotkeyHoldState() { hotkey_->clearHoldState(); }

std::optional<std::string> DesktopPlatformServices::desktopUnavailableReason() {
  return murvel::desktopUnavailableReason();
}

std::vector<std::string> DesktopPlatformServices::technicalReportLines() {
  // ggml picks its CPU code by the CPU's features, and the variants round differently.
  const std::string variant = asr::loadedCpuVariant();
  return {desktopBackends().technicalLine(),
          "CPU-Variante (ggml): " + (variant.empty() ? std::string("keine") : variant)};
}

std::vector<std::string> DesktopPlatformServices::compositorBindingLines(HotkeyChoice choice) {
  // With another hotkey back end there is nothing to add to the compositor's configuration, so the
  // list is empty.
  if (desktopBackends().choice().hotkey != desktop::HotkeyBackend::compositorBindings) return {};
  return CompositorBindingSource::swayConfigLines(choice, QCoreApplication::applicationFilePath().toStdString());
}

std::optional<desktop::BackendChoice> DesktopPlatformServices::waylandBackends() {
  const DesktopBackends& b = desktopBackends();
  if (b.session().type != desktop::SessionType::wayland) return std::nullopt;
  return b.choice();
}

void DesktopPlatformServices::applyDesktopOptIns(const desktop::OptIns& optIns) {
  // False means nothing to apply, and the running hotkey stays untouched. Otherwise the back ends
  // are updated first, so that the hotkey's source is renewed under the new choice.
  if (!desktopBackends().updateOptIns(optIns)) return;
  hotkey_->renewSource();
  // The start notice's reason follows the new hotkey.
  permissions_.refresh();
}

void DesktopPlatformServices::observeStatus(std::function<void()> onChange) {
  // One observer at a time: the former connections go first, so a repeated call does not notify
  // twice. An empty onChange thus ends the observation.
  for (const auto& c : statusConnections_) QObject::disconnect(c);
  statusConnections_.clear();
  if (!onChange) return;
  // The sender doubles as the context object, so Qt runs onChange in that object's thread and
  // drops the connection when it is destroyed.
  statusConnections_.push_back(QObject::connect(&parakeet_, &ParakeetService::stateChanged, &parakeet_, onChange));
  statusConnections_.push_back(
      QObject::connect(&permissions_, &PermissionManager::microphoneAuthorizedChanged, &permissions_, onChange));
  statusConnections_.push_back(
      QObject::connect(&permissions_, &PermissionManager::accessibilityAuthorizedChanged, &permissions_, onChange));
}

bool DesktopPlatformServices::launchAtLoginEnabled() const {
  return XdgAutostart::forCurrentUser(quorvin::AppConfig::bundleID()).isEnabled();
}

// Uses the same bundle ID as launchAtLoginEnabled(), so both act on one autostart entry.
void DesktopPlatformServices::setLaunchAtLoginEnabled(bool enabled) {
  XdgAutostart::forCurrentUser(quorvin::AppConfig::bundleID()).setEnabled(enabled);
}

}  // namespace murvel
