// Whether this process may read and drive other applications on this desktop: the Linux
// form of being trusted for accessibility. True in an X11 session with XTest while the
// session's accessibility switch (org.a11y.Status.IsEnabled) is on.
#pragma once

#include <optional>
#include <string>

namespace murvel {

bool isDesktopTrusted();
// Why pasting and reading other applications cannot work here, if they cannot.
std::optional<std::string> desktopUnavailableReason();

}  // namespace murvel
