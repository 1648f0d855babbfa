// The hotkey through compositor bindings, for the wlroots desktops (sway and its kin),
// which offer no shortcut portal: lines in the compositor's configuration call the running
// instance's Shortcuts interface when the key goes down and `murvel --hotkey-released`
// when it comes up (the ShortcutNotifications given). Press and release come from the compositor, so
// hold to talk and double tap work as on X11; with Ctrl+Alt+Space a press toggles.
//
// Nothing else of the keyboard is seen, so Escape cannot cancel here, and sway runs no
// release binding when another key went down during the hold (AltGr+Q types "@"). So the
// press binding of the lines given repeats while the key is held alone (HotkeyHeld, at the
// keyboard's repeat rate): when the repeats stop without a release, another key was pressed,
// and the hold ends as a combination (the sink gets a key down). Bindings of older lines
// (HotkeyPressed, no repeat) are taken as they come. Main thread only.
#pragma once

#include <QMetaObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace/settings_enums.h"
#include "platform/desktop/capabilities.h"

namespace murvel {

class ShortcutNotifications;

// The seat keyboard's key repeat; rate 0 means no repeat.
struct BindingKeyRepeat {
  int rate = 25;  // per second
  std::chrono::milliseconds delay{600};
};

class CompositorBindingSource : public desktop::HotkeySource {
public:
  using Clock = std::function<std::chrono::milliseconds()>;
  using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  using KeyRepeat = BindingKeyRepeat;
  // How late a repeat may come, on a busy machine, before the hold counts as ended.
  static constexpr std::chrono::milliseconds kRepeatSlack{1500};

  // The bindings arrive as `notifications` (which outlives the source) posts them; the
  // times handed to the sink are a monotonic clock's and Qt timers' unless given.
  explicit CompositorBindingSource(ShortcutNotifications& notifications, Clock now = {}, Scheduler schedule = {},
                                   KeyRepeat repeat = {});
  ~CompositorBindingSource() override { stop(); }

  std::optional<std::string> start(desktop::HotkeyKey key, desktop::HotkeySink& sink) override;
  void stop() override;
  // One call of a binding.
  void deliver(bool press);
  void held();

  // The lines for sway's configuration that bind `choice` to the switches of
  // `executable`; the path is quoted for the shell that runs them.
  static std::vector<std::string> swayConfigLines(HotkeyChoice choice, const std::string& executable);

private:
  void expectRepeat(std::chrono::milliseconds within);

  ShortcutNotifications& notifications_;
  Clock now_;
  Scheduler schedule_;
  KeyRepeat repeat_;
  desktop::HotkeyKey key_ = desktop::HotkeyKey::rightAlt;
  desktop::HotkeySink* sink_ = nullptr;
  bool down_ = false;
  uint64_t beat_ = 0;  // counts the holds' repeats; a time-out of an older one is stale
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QMetaObject::Connection connection_;
  QMetaObject::Connection heldConnection_;
};

}  // namespace murvel
