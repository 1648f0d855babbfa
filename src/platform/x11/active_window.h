// The window that has the user's attention, read with EWMH: _NET_ACTIVE_WINDOW, its
// WM_CLASS, _NET_WM_NAME (else WM_NAME) and _NET_WM_PID. Without a window manager the
// input focus stands in. The answers come from the X server, not from the application,
// so a hung application cannot block these reads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/x11/x11_display.h"

namespace murvel::x11 {

struct WindowInfo {
  unsigned long window = 0;
  std::string wmInstance;  // first WM_CLASS string
  std::string wmClass;     // second WM_CLASS string (the application class)
  std::optional<std::string> title;
  std::optional<int> pid;
};

class ActiveWindowReader {
public:
  static std::unique_ptr<ActiveWindowReader> open();
  std::optional<WindowInfo> activeWindow();

private:
  ActiveWindowReader() = default;
  unsigned long activeWindowId();
  std::optional<WindowInfo> describe(unsigned long window);
  std::unique_ptr<X11Display> display_;
};

}  // namespace murvel::x11
