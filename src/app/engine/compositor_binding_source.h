// The hotkey through compositor bindings, for the wlroots desktops (sway and its kin),
// which offer no shortcut portal: lines in the compositor's configuration run
// `murvel --hotkey-pressed` when the key goes down and `murvel --hotkey-released` when it
// comes up, and the running instance receives them as calls on its Shortcuts interface
// (ShortcutNotifications::hotkeyPosted). Press and release come from the compositor, so
// hold to talk and double tap work as on X11; with Ctrl+Alt+Space a press toggles.
// Nothing else of the keyboard is seen, so Escape cannot cancel here. Main thread only.
#pragma once

#include <QMetaObject>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/workspace/settings_enums.h"
#include "platform/desktop/capabilities.h"

namespace murvel {

class CompositorBindingSource : public desktop::HotkeySource {
public:
  using Clock = std::function<std::chrono::milliseconds()>;
  // The times handed to the sink; a monotonic clock unless given.
  explicit CompositorBindingSource(Clock now = {});
  ~CompositorBindingSource() override { stop(); }

  std::optional<std::string> start(desktop::HotkeyKey key, desktop::HotkeySink& sink) override;
  void stop() override;
  // One call of a binding.
  void deliver(bool press);

  // The lines for sway's configuration that bind `choice` to the switches of
  // `executable`; the path is quoted for the shell that runs them.
  static std::vector<std::string> swayConfigLines(HotkeyChoice choice, const std::string& executable);

private:
  Clock now_;
  desktop::HotkeyKey key_ = desktop::HotkeyKey::rightAlt;
  desktop::HotkeySink* sink_ = nullptr;
  QMetaObject::Connection connection_;
};

}  // namespace murvel
