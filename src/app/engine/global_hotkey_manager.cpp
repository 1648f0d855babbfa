#include "app/engine/global_hotkey_manager.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <X11/keysym.h>

#include "app/engine/x11_services.h"
#include "platform/x11/session.h"

namespace murvel {

namespace {

constexpr unsigned kRightAltKeycode = 108;

bool isCtrl(unsigned long keysym) { return keysym == XK_Control_L || keysym == XK_Control_R; }
bool isAlt(unsigned long keysym) {
  return keysym == XK_Alt_L || keysym == XK_Alt_R || keysym == XK_Meta_L || keysym == XK_Meta_R;
}
bool isShift(unsigned long keysym) { return keysym == XK_Shift_L || keysym == XK_Shift_R; }
bool isSuper(unsigned long keysym) {
  return keysym == XK_Super_L || keysym == XK_Super_R || keysym == XK_Hyper_L || keysym == XK_Hyper_R;
}
bool isModifierKey(unsigned long keysym) {
  return isCtrl(keysym) || isAlt(keysym) || isShift(keysym) || isSuper(keysym) || keysym == XK_ISO_Level3_Shift ||
         keysym == XK_Caps_Lock || keysym == XK_Num_Lock;
}

}  // namespace

GlobalHotkeyManager::GlobalHotkeyManager() = default;
GlobalHotkeyManager::~GlobalHotkeyManager() { removeMonitors(); }

void GlobalHotkeyManager::setChoice(HotkeyChoice choice) {
  choice_ = choice;
  resetState();
  restartMonitors();
}

void GlobalHotkeyManager::clearHoldState() {
  isHandsFreeLocked_ = false;
  modifierDown_ = false;
  modifierPressedAt_.reset();
}

void GlobalHotkeyManager::resetState() {
  modifierDown_ = false;
  modifierPressedAt_.reset();
  lastQuickTapAt_.reset();
  isHandsFreeLocked_ = false;
}

void GlobalHotkeyManager::restartMonitors() {
  removeMonitors();
  unavailableReason_ = x11::unavailableReason();
  if (unavailableReason_) return;
  monitor_ = x11::RawKeyMonitor::open();
  if (!monitor_) {
    unavailableReason_ = "Die Tastatur lässt sich über XInput2 nicht beobachten.";
    return;
  }
  syntheticKeyLedger().setActive(true);
  if (QCoreApplication::instance()) {
    notifier_ = std::make_unique<QSocketNotifier>(monitor_->fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
  }
}

void GlobalHotkeyManager::removeMonitors() {
  if (monitor_) syntheticKeyLedger().setActive(false);
  notifier_.reset();
  monitor_.reset();
  held_.clear();
}

void GlobalHotkeyManager::readEvents() {
  if (!monitor_) return;
  for (const auto& e : monitor_->readPending()) handleRawKeyEvent(e);
}

GlobalHotkeyManager::Time GlobalHotkeyManager::unwrappedTime(unsigned long serverTime) {
  const auto t = static_cast<uint32_t>(serverTime);
  // Events arrive nearly in order; only a jump back by more than half the range is a wrap.
  if (lastServerTime_ && t < *lastServerTime_ && *lastServerTime_ - t > 0x80000000u) ++serverTimeWraps_;
  lastServerTime_ = t;
  return Time{serverTimeWraps_ * 0x100000000LL + static_cast<int64_t>(t)};
}

bool GlobalHotkeyManager::isChoiceKey(const x11::RawKeyEvent& e) const {
  switch (choice_) {
    case HotkeyChoice::rightOption:
      return e.keycode == kRightAltKeycode || e.keysym == XK_Alt_R || e.keysym == XK_ISO_Level3_Shift;
    case HotkeyChoice::fnKey:
      return e.keysym == XK_Control_R;
    case HotkeyChoice::rightCommand:
      return e.keysym == XK_Super_R;
    case HotkeyChoice::optionSpace:
      return false;
  }
  return false;
}

void GlobalHotkeyManager::handleRawKeyEvent(const x11::RawKeyEvent& e) {
  if (e.fromXTest && syntheticKeyLedger().consume(e.keycode, e.press, std::chrono::steady_clock::now())) return;
  const bool alreadyDown = held_.count(e.keycode) > 0;
  if (e.press) {
    held_[e.keycode] = e.keysym;
  } else {
    held_.erase(e.keycode);
  }
  // Auto-repeat (flagged, or a press of a key that is already down) changes nothing.
  if (e.press && (e.repeat || alreadyDown)) return;
  const Time now = unwrappedTime(e.serverTime);

  if (choice_ != HotkeyChoice::optionSpace && isChoiceKey(e)) {
    handleFlagsChanged(e.press, now);
    return;
  }
  if (!e.press || isModifierKey(e.keysym)) return;
  KeyDown key;
  key.isEscape = e.keysym == XK_Escape;
  key.isSpace = e.keysym == XK_space;
  bool ctrl = false, alt = false, other = false;
  for (const auto& [code, sym] : held_) {
    if (code == e.keycode) continue;
    if (isCtrl(sym)) {
      ctrl = true;
    } else if (isAlt(sym)) {
      alt = true;
    } else if (isShift(sym) || isSuper(sym)) {
      other = true;
    }
  }
  key.ctrlAndAltOnly = ctrl && alt && !other;
  handleKeyDown(key, now);
}

void GlobalHotkeyManager::handleFlagsChanged(bool press, Time now) {
  if (choice_ == HotkeyChoice::optionSpace) return;
  const bool r = recording();
  if (press) {
    if (modifierDown_) return;
    if (isHandsFreeLocked_ && r) {
      modifierDown_ = true;
      modifierPressedAt_ = now;
      isHandsFreeLocked_ = false;
      report(Action::stop());
      return;
    }
    if (lastQuickTapAt_ && now - *lastQuickTapAt_ <= kDoubleTapWindow) {
      modifierDown_ = true;
      modifierPressedAt_ = now;
      lastQuickTapAt_.reset();
      isHandsFreeLocked_ = true;
      if (!r) report(Action::start(true));
      return;
    }
    modifierDown_ = true;
    modifierPressedAt_ = now;
    if (!r) report(Action::start(false));
    return;
  }
  if (!modifierDown_) return;
  if (isHandsFreeLocked_) {
    modifierDown_ = false;
    modifierPressedAt_.reset();
    return;
  }
  const bool quick = !modifierPressedAt_ || now - *modifierPressedAt_ < kQuickTap;
  modifierDown_ = false;
  modifierPressedAt_.reset();
  if (quick) {
    lastQuickTapAt_ = now;
    if (r) report(Action::cancel());
  } else {
    lastQuickTapAt_.reset();
    if (r) report(Action::stop());
  }
}

void GlobalHotkeyManager::handleKeyDown(const KeyDown& key, Time) {
  const bool r = recording();
  if (isRecordingProvider && key.isEscape && r) {
    isHandsFreeLocked_ = false;
    report(Action::cancel());
    return;
  }
  if (choice_ == HotkeyChoice::optionSpace && key.isSpace && key.ctrlAndAltOnly) {
    if (r) {
      isHandsFreeLocked_ = false;
      report(Action::stop());
    } else {
      isHandsFreeLocked_ = true;
      report(Action::start(true));
    }
  }
}

}  // namespace murvel
