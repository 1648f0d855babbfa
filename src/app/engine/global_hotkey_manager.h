// Turns the dictation hotkey into recording commands, whichever application is in front:
// hold to talk, double tap for hands-free, Ctrl+Alt+Space to toggle, Escape to cancel.
// It observes X11 raw key events and never grabs or swallows a key; it does not start
// anything itself but reports actions through onAction.
//
// Keys on Linux: rightOption is right Alt (keycode 108, or the keys whose first keysym is
// Alt_R or ISO_Level3_Shift, AltGr on German layouts); fnKey is right Ctrl, since Fn never
// reaches X; rightCommand is right Super; optionSpace is Ctrl+Alt+Space, since Alt+Space
// opens the window menu of every common window manager. Auto-repeat never toggles.
// The paste's own XTest strokes are recognised through syntheticKeyLedger() and ignored.
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/workspace/settings_enums.h"
#include "platform/x11/raw_key_monitor.h"

class QSocketNotifier;

namespace murvel {

class GlobalHotkeyManager {
public:
  // Event times on one monotonic scale (the X server's milliseconds).
  using Time = std::chrono::milliseconds;

  enum class ActionKind { startRecording, stopRecording, cancelRecording };
  struct Action {
    ActionKind kind = ActionKind::startRecording;
    bool handsFree = false;
    bool operator==(const Action&) const = default;
    static Action start(bool handsFree) { return {ActionKind::startRecording, handsFree}; }
    static Action stop() { return {ActionKind::stopRecording, false}; }
    static Action cancel() { return {ActionKind::cancelRecording, false}; }
  };

  // A key press that is not the hotkey's own modifier.
  struct KeyDown {
    bool isEscape = false;
    bool isSpace = false;
    bool ctrlAndAltOnly = false;  // Ctrl and Alt held, no Shift and no Super
  };

  static constexpr Time kQuickTap{260};
  static constexpr Time kDoubleTapWindow{380};

  std::function<void(Action)> onAction;
  std::function<bool()> isRecordingProvider;

  GlobalHotkeyManager();
  ~GlobalHotkeyManager();

  HotkeyChoice choice() const { return choice_; }
  void setChoice(HotkeyChoice choice);
  void start() { restartMonitors(); }
  // Forgets the press and the hands-free lock; keeps the last quick tap.
  void clearHoldState();
  void resetState();
  void restartMonitors();
  void removeMonitors();
  // Why the monitor cannot run here (no X11 session, no XInput2); nothing while it runs.
  const std::optional<std::string>& unavailableReason() const { return unavailableReason_; }

  // The decision table: a press or release of the choice's modifier key.
  void handleFlagsChanged(bool press, Time now);
  void handleKeyDown(const KeyDown& key, Time now);
  // One raw X11 event: filters the paste's own strokes and repeats, tracks held keys.
  void handleRawKeyEvent(const x11::RawKeyEvent& event);

  // Test view of the press state.
  bool modifierDown() const { return modifierDown_; }
  bool isHandsFreeLocked() const { return isHandsFreeLocked_; }
  std::optional<Time> lastQuickTapAt() const { return lastQuickTapAt_; }

private:
  bool isChoiceKey(const x11::RawKeyEvent& event) const;
  bool recording() const { return isRecordingProvider && isRecordingProvider(); }
  void report(Action a) const {
    if (onAction) onAction(a);
  }
  void readEvents();
  // The server's 32-bit millisecond clock wraps after about 49.7 days; times are counted on
  // past the wrap so that differences across it stay right.
  Time unwrappedTime(unsigned long serverTime);

  HotkeyChoice choice_ = HotkeyChoice::rightOption;
  bool modifierDown_ = false;
  std::optional<Time> modifierPressedAt_;
  std::optional<Time> lastQuickTapAt_;
  bool isHandsFreeLocked_ = false;

  std::optional<uint32_t> lastServerTime_;
  int64_t serverTimeWraps_ = 0;
  std::map<unsigned, unsigned long> held_;  // keycode -> keysym of keys now down
  std::unique_ptr<x11::RawKeyMonitor> monitor_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::optional<std::string> unavailableReason_;
};

}  // namespace murvel
