// Which kind of desktop session this process runs in, and whether the X11 back ends
// (hotkey, paste, active window) can work in it.
#pragma once

#include <optional>
#include <string>

namespace murvel::x11 {

enum class SessionKind { x11, wayland, none };

// From WAYLAND_DISPLAY, XDG_SESSION_TYPE and DISPLAY.
SessionKind detectSession();

// Nothing when an X display with XInput2 and XTest can be opened; otherwise the reason,
// e.g. a Wayland session, where X11 only reaches XWayland windows.
std::optional<std::string> unavailableReason();

}  // namespace murvel::x11
