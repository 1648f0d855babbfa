// What this process may do with other applications on this desktop. On Linux the macOS
// "trusted for accessibility" splits in two: posting the paste keystroke needs an X11
// session with XTest and no permission; reading other applications' fields needs the
// session's accessibility switch (org.a11y.Status.IsEnabled) on as well.
#pragma once

#include <optional>
#include <string>

namespace murvel {

// Whether the paste keystroke can be posted: an X11 session whose server has XTest, or a
// Wayland session with a paste back end, in the process that owns the desktop input.
bool mayPostKeystrokes();
// For every process but the running instance (a switch, a test mode): it never arms the
// hotkey and never posts a paste. Cannot be undone.
void disarmDesktopInput();
bool isDesktopInputArmed();
// Whether other applications may be read: keystrokes can be posted and the accessibility
// switch was on at the last probe. Never blocks after the first call, which probes.
bool isDesktopTrusted();
// Asks the accessibility switch again (a D-Bus call: keep it off the GUI thread) and
// returns the new isDesktopTrusted().
bool refreshDesktopTrust();
// Why pasting and reading other applications cannot work here, if they cannot.
std::optional<std::string> desktopUnavailableReason();

}  // namespace murvel
