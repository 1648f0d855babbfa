// The desktop session: the permissions, the dictation hotkey (X11, evdev, portal or the
// compositor's bindings), the desktop back ends in use and the XDG autostart entry. The
// permission manager and the speech service come from the shell: the speech role uses
// the same service, and the status notice follows both. So do the shortcut notifications
// that the compositor bindings' hotkey listens to.
#pragma once

#include <QMetaObject>

#include <memory>
#include <vector>

#include "app/services/platform_services.h"

namespace murvel {

class GlobalHotkeyManager;
class ParakeetService;
class PermissionManager;
class ShortcutNotifications;

class DesktopPlatformServices : public PlatformServices {
public:
  // `permissions`, `parakeet` and `shortcuts` outlive this object.
  DesktopPlatformServices(PermissionManager& permissions, ParakeetService& parakeet, ShortcutNotifications& shortcuts);
  ~DesktopPlatformServices() override;

  void refreshPermissions() override;
  bool microphoneAuthorized() const override;
  bool accessibilityAuthorized() const override;
  bool isAccessibilityTrusted() override;
  QCoro::Task<bool> requestMicrophoneOffThread() override;
  void openMicrophoneSettings() override;
  QObject* permissionsObject() override;
  void installHotkey(std::function<void(HotkeyAction)> onAction, std::function<bool()> isRecording) override;
  void setHotkeyChoice(HotkeyChoice choice) override;
  void startHotkey() override;
  void clearHotkeyHoldState() override;
  std::optional<std::string> desktopUnavailableReason() override;
  std::vector<std::string> technicalReportLines() override;
  std::vector<std::string> compositorBindingLines(HotkeyChoice choice) override;
  std::optional<desktop::BackendChoice> waylandBackends() override;
  void applyDesktopOptIns(const desktop::OptIns& optIns) override;
  void observeStatus(std::function<void()> onChange) override;
  bool launchAtLoginEnabled() const override;
  void setLaunchAtLoginEnabled(bool enabled) override;

private:
  PermissionManager& permissions_;
  ParakeetService& parakeet_;
  std::unique_ptr<GlobalHotkeyManager> hotkey_;
  std::vector<QMetaObject::Connection> statusConnections_;
};

}  // namespace murvel
