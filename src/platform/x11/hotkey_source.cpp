#include "platform/x11/hotkey_source.h"

#include <X11/keysym.h>

#include "platform/x11/session.h"

namespace murvel::x11 {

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

std::chrono::milliseconds HotkeyKeyTranslator::unwrappedTime(unsigned long serverTime) {
  const auto t = static_cast<uint32_t>(serverTime);
  // Events arrive nearly in order; only a jump back by more than half the range is a wrap.
  if (lastServerTime_ && t < *lastServerTime_ && *lastServerTime_ - t > 0x80000000u) ++serverTimeWraps_;
  lastServerTime_ = t;
  return std::chrono::milliseconds{serverTimeWraps_ * 0x100000000LL + static_cast<int64_t>(t)};
}

bool HotkeyKeyTranslator::isHotkey(const RawKeyEvent& e) const {
  switch (key_) {
    case desktop::HotkeyKey::rightAlt:
      return e.keycode == kRightAltKeycode || e.keysym == XK_Alt_R || e.keysym == XK_ISO_Level3_Shift;
    case desktop::HotkeyKey::rightCtrl:
      return e.keysym == XK_Control_R;
    case desktop::HotkeyKey::rightSuper:
      return e.keysym == XK_Super_R;
    case desktop::HotkeyKey::ctrlAltSpace:
      return false;
  }
  return false;
}

void HotkeyKeyTranslator::feed(const RawKeyEvent& e, desktop::HotkeySink& sink) {
  if (e.fromXTest && ledger_ && ledger_->consume(e.keycode, e.press, std::chrono::steady_clock::now())) return;
  const bool alreadyDown = held_.count(e.keycode) > 0;
  if (e.press) {
    held_[e.keycode] = e.keysym;
  } else {
    held_.erase(e.keycode);
  }
  // Auto-repeat (flagged, or a press of a key that is already down) changes nothing.
  if (e.press && (e.repeat || alreadyDown)) return;
  const auto now = unwrappedTime(e.serverTime);

  if (key_ != desktop::HotkeyKey::ctrlAltSpace && isHotkey(e)) {
    sink.hotkeyChanged(e.press, now);
    return;
  }
  if (!e.press || isModifierKey(e.keysym)) return;
  desktop::KeyDown key;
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
  sink.keyDown(key, now);
}

std::optional<std::string> X11HotkeySource::start(desktop::HotkeyKey key, desktop::HotkeySink& sink) {
  stop();
  if (auto why = unavailableReason()) return why;
  monitor_ = RawKeyMonitor::open();
  if (!monitor_) return "Die Tastatur lässt sich über XInput2 nicht beobachten.";
  translator_.setKey(key);
  sink_ = &sink;
  if (ledger_) ledger_->setActive(true);
  return std::nullopt;
}

void X11HotkeySource::stop() {
  if (monitor_ && ledger_) ledger_->setActive(false);
  monitor_.reset();
  sink_ = nullptr;
  translator_.reset();
}

void X11HotkeySource::dispatch() {
  if (!monitor_ || !sink_) return;
  for (const auto& e : monitor_->readPending()) translator_.feed(e, *sink_);
}

}  // namespace murvel::x11
