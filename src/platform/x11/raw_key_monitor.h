// Watches every key press and release of the X server through XInput2 raw events on the
// root window. It only observes: nothing is grabbed, so every key still reaches the
// focused application. Events of the XTest device (synthetic input) are marked.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "platform/x11/x11_display.h"

namespace murvel::x11 {

struct RawKeyEvent {
  unsigned keycode = 0;
  unsigned long keysym = 0;  // of group 0, level 0 (Alt_R, ISO_Level3_Shift, space, ...)
  bool press = false;
  bool repeat = false;    // the server's auto-repeat
  bool fromXTest = false; // sent by XTest (our paste, or a test driver)
  unsigned long serverTime = 0;
};

class RawKeyMonitor {
public:
  // nullptr when there is no X display or it lacks XInput2.
  static std::unique_ptr<RawKeyMonitor> open();

  // The connection's socket: readable when events wait.
  int fd() const { return display_->fd(); }
  // Every event that has arrived, in order; never blocks.
  std::vector<RawKeyEvent> readPending();
  // Keycodes whose level-0 keysym is `keysym` in the current layout.
  std::vector<unsigned> keycodesFor(unsigned long keysym) const;

private:
  RawKeyMonitor() = default;
  void refreshXTestDevices();
  std::unique_ptr<X11Display> display_;
  std::set<int> xtestDevices_;
};

}  // namespace murvel::x11
