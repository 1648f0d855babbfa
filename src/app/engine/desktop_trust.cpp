#include "app/engine/desktop_trust.h"

#include "app/engine/x11_services.h"
#include "platform/atspi/a11y_status.h"
#include "platform/x11/session.h"

namespace murvel {

std::optional<std::string> desktopUnavailableReason() {
  if (x11::detectSession() == x11::SessionKind::wayland) return x11::unavailableReason();
  if (!sharedPaster()) return x11::unavailableReason().value_or("Der X-Server bietet kein XTest.");
  return std::nullopt;
}

bool isDesktopTrusted() {
  return !desktopUnavailableReason() && atspi::isAccessibilityEnabled() == std::optional<bool>(true);
}

}  // namespace murvel
