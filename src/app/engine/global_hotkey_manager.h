// Turns the dictation hotkey into recording commands, whichever application is in front:
// hold to talk, double tap for hands-free, Ctrl+Alt+Space to toggle, Escape to cancel.
// It observes X11 raw key events and never grabs or swallows a key; it does not start
// anything itself but reports actions through onAction.
//
// Keys on Linux: rightOption is right Alt (keycode 108, or the keys whose first keysym is
// Alt_R or ISO_Level3_Shift, AltGr on German layouts); fnKey is right Ctrl, since Fn never
// reaches X; rightCommand is right Super; optionSpace is Ctrl+Alt+Space, since Alt+Space
// opens the window menu of every common window manager. Auto-repeat never toggles.
// Another key pressed while the hotkey is held makes the hotkey part of a combination
// (AltGr+Q for "@"): the recording that the press started is cancelled.
// The keys come from the session's hotkey source (on X11 the XInput2 raw events, in which
// the paste's own XTest strokes are recognised and ignored). Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/services/hotkey_action.h"
#include "core/workspace/settings_enums.h"
#include "platform/desktop/capabilities.h"

class QSocketNotifier;

namespace murvel {

class ShortcutNotifications;

class GlobalHotkeyManager : public desktop::HotkeySink {
public:
  // Event times on one monotonic scale (the X server's milliseconds).
  using Time = std::chrono::milliseconds;

  using ActionKind = HotkeyActionKind;
  using Action = HotkeyAction;

  // A key press that is not the hotkey's own modifier.
  using KeyDown = desktop::KeyDown;
  using SourceFactory = std::function<std::unique_ptr<desktop::HotkeySource>()>;

  static constexpr Time kQuickTap{260};
  static constexpr Time kDoubleTapWindow{380};

  std::function<void(Action)> onAction;
  std::function<bool()> isRecordingProvider;

  // The source from the session's back ends; compositor bindings arrive through
  // `notifications`, which outlives the manager.
  explicit GlobalHotkeyManager(ShortcutNotifications& notifications);
  explicit GlobalHotkeyManager(SourceFactory makeSource);
  ~GlobalHotkeyManager() override;

  HotkeyChoice choice() const { return choice_; }
  void setChoice(HotkeyChoice choice);
  void start() { restartMonitors(); }
  // Forgets the press and the hands-free lock; keeps the last quick tap.
  void clearHoldState();
  void resetState();
  void restartMonitors();
  void removeMonitors();
  // The session's hotkey back end changed: a new source, started if the old one was.
  void renewSource();
  // Why the source cannot run here (no X11 session, no XInput2, ...); nothing while it runs.
  const std::optional<std::string>& unavailableReason() const { return unavailableReason_; }

  // The decision table: a press or release of the choice's modifier key.
  void handleFlagsChanged(bool press, Time now);
  void handleKeyDown(const KeyDown& key, Time now);
  // What the source delivers.
  void hotkeyChanged(bool press, Time time) override { handleFlagsChanged(press, time); }
  void keyDown(const KeyDown& key, Time time) override { handleKeyDown(key, time); }
  // The key a source watches for with this choice.
  static desktop::HotkeyKey keyOf(HotkeyChoice choice);

  // Test view of the press state.
  bool modifierDown() const { return modifierDown_; }
  bool isHandsFreeLocked() const { return isHandsFreeLocked_; }
  std::optional<Time> lastQuickTapAt() const { return lastQuickTapAt_; }

private:
  bool recording() const { return isRecordingProvider && isRecordingProvider(); }
  void report(Action a) const {
    if (onAction) onAction(a);
  }

  HotkeyChoice choice_ = HotkeyChoice::rightOption;
  bool modifierDown_ = false;
  std::optional<Time> modifierPressedAt_;
  std::optional<Time> lastQuickTapAt_;
  bool isHandsFreeLocked_ = false;

  SourceFactory makeSource_;
  std::unique_ptr<desktop::HotkeySource> source_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::optional<std::string> unavailableReason_;
};

}  // namespace murvel
