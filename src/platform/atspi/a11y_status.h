// The session's accessibility switch, org.a11y.Status.IsEnabled on the accessibility bus
// launcher. Qt and GTK applications publish their fields over AT-SPI only while it is on,
// so it is the Linux form of "this process may read other applications". Both calls share
// one kept session-bus connection.
#pragma once

#include <chrono>
#include <optional>

namespace murvel::atspi {

// Nothing when the session bus or the launcher does not answer within the timeout.
std::optional<bool> isAccessibilityEnabled(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
bool setAccessibilityEnabled(bool enabled, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

}  // namespace murvel::atspi
