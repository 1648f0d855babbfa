// The desktop session: the permissions, the dictation hotkey, the desktop back ends in
// use, the start with the session, and the notice that a status changed.
//
// All calls come from the main thread. Callbacks handed in here may be called on another
// thread only where that is said.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/hotkey_action.h"
#include "core/workspace/settings_enums.h"
#include "platform/desktop/backend_choice.h"

namespace murvel {

class PlatformServices {
public:
  virtual ~PlatformServices() = default;

  // Permissions.
  virtual void refreshPermissions() = 0;
  virtual bool microphoneAuthorized() const = 0;
  virtual bool accessibilityAuthorized() const = 0;
  // Whether live insertion may post its paste keystroke.
  virtual bool isAccessibilityTrusted() = 0;
  // Asks for the microphone: the probe runs off the main thread, which goes on meanwhile
  // (a hung sound server never freezes the window); the flag is set when it answers.
  virtual QCoro::Task<bool> requestMicrophoneOffThread() = 0;
  // The desktop's privacy settings for the microphone.
  virtual void openMicrophoneSettings() = 0;
  // The permissions' own observable object for the views; none where there is none.
  virtual QObject* permissionsObject() { return nullptr; }

  // The dictation hotkey.
  virtual void installHotkey(std::function<void(HotkeyAction)> onAction, std::function<bool()> isRecording) = 0;
  virtual void setHotkeyChoice(HotkeyChoice choice) = 0;
  virtual void startHotkey() = 0;
  virtual void clearHotkeyHoldState() = 0;
  // Why the hotkey and the paste cannot work in this session (Wayland, no XTest), if so.
  virtual std::optional<std::string> desktopUnavailableReason() = 0;
  // The problem report's lines about the desktop back ends in use.
  virtual std::vector<std::string> technicalReportLines() { return {}; }
  // The lines the user adds to the compositor's configuration so that it reports the
  // hotkey; none where the hotkey needs no such set-up.
  virtual std::vector<std::string> compositorBindingLines(HotkeyChoice) { return {}; }
  // The back ends of a Wayland session, for its settings rows; nothing on X11.
  virtual std::optional<desktop::BackendChoice> waylandBackends() { return std::nullopt; }
  // The user's desktop opt-ins, at start and on each change: the hotkey's back end is
  // chosen again and, when it changed, the hotkey restarts on the new one.
  virtual void applyDesktopOptIns(const desktop::OptIns&) {}

  // `onChange` runs on the main thread after the speech model's state or a permission
  // changed; an empty function stops the calls.
  virtual void observeStatus(std::function<void()> onChange) = 0;

  // Start with the desktop session.
  virtual bool launchAtLoginEnabled() const = 0;
  virtual void setLaunchAtLoginEnabled(bool enabled) = 0;
};

}  // namespace murvel
