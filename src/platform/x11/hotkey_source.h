// The X11 hotkey source: XInput2 raw key events of the whole server, observed and never
// grabbed. The translator turns them into the hotkey's presses and releases and the other
// key presses: the paste's own XTest strokes (known through the ledger) and auto-repeat
// are dropped, held keys are tracked for the modifier test, and the server's 32-bit
// millisecond clock is counted on past its wrap.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/capabilities.h"
#include "platform/x11/raw_key_monitor.h"
#include "platform/x11/synthetic_keys.h"

namespace murvel::x11 {

class HotkeyKeyTranslator {
public:
  explicit HotkeyKeyTranslator(SyntheticKeyLedger* ledger) : ledger_(ledger) {}
  void setKey(desktop::HotkeyKey key) { key_ = key; }
  void feed(const RawKeyEvent& event, desktop::HotkeySink& sink);
  // Forgets the held keys (a new connection sees none).
  void reset() { held_.clear(); }

private:
  bool isHotkey(const RawKeyEvent& event) const;
  std::chrono::milliseconds unwrappedTime(unsigned long serverTime);

  SyntheticKeyLedger* ledger_;
  desktop::HotkeyKey key_ = desktop::HotkeyKey::rightAlt;
  std::optional<uint32_t> lastServerTime_;
  int64_t serverTimeWraps_ = 0;
  std::map<unsigned, unsigned long> held_;  // keycode -> keysym of keys now down
};

class X11HotkeySource : public desktop::HotkeySource {
public:
  explicit X11HotkeySource(SyntheticKeyLedger* ledger) : ledger_(ledger), translator_(ledger) {}
  ~X11HotkeySource() override { stop(); }
  std::optional<std::string> start(desktop::HotkeyKey key, desktop::HotkeySink& sink) override;
  void stop() override;
  int fd() const override { return monitor_ ? monitor_->fd() : -1; }
  void dispatch() override;

private:
  SyntheticKeyLedger* ledger_;
  HotkeyKeyTranslator translator_;
  std::unique_ptr<RawKeyMonitor> monitor_;
  desktop::HotkeySink* sink_ = nullptr;
};

}  // namespace murvel::x11
