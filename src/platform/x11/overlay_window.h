// Window-manager hints for a floating overlay (the HUD): shown on every workspace and
// left out of the task bar, the pager and window cycling.
#pragma once

struct _XDisplay;

namespace murvel::x11 {

// Sets the hints on a window that is not mapped yet; the window manager applies them when
// the window is mapped. Returns false when the display or window is missing.
bool markAsOverlayWindow(_XDisplay* display, unsigned long window);

}  // namespace murvel::x11
