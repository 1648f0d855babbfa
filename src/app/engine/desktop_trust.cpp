/*
 * Works out whether this process may send keystrokes to other applications and read their fields.
 * Two process-wide atomics carry the state: the last answer of the accessibility switch and
 * whether input is armed. Posting needs the armed flag and a working paste path; reading needs
 * both of these and the switch.
 */
#include "app/engine/desktop_trust.h"

#include <atomic>

#include "app/engine/desktop_backends.h"
#include "app/engine/x11_services.h"
#include "platform/atspi/a11y_status.h"
#include "platform/x11/session.h"

namespace murvel {

namespace {

// -1 before the first probe, else whether the switch was on.
std::atomic<int> gAccessibilityOn{-1};
std::atomic<bool> gInputArmed{true};

}  // namespace

std::optional<std::string> desktopUnavailableReason() {
  const DesktopBackends& backends = desktopBackends();
  if (backends.session().type == desktop::SessionType::wayland) {
    return desktop::waylandShortfall(backends.choice(), backends.optIns());
  }
  if (!sharedPaster()) return x11::unavailableReason().value_or("Der X-Server bietet kein XTest.");
  return std::nullopt;
}

void disarmDesktopInput() { gInputArmed = false; }
bool isDesktopInputArmed() { return gInputArmed; }

bool mayPostKeystrokes() {
  if (!isDesktopInputArmed()) return false;
  const DesktopBackends& backends = desktopBackends();
  // On Wayland the hotkey may be missing while the paste works.
  if (backends.session().type == desktop::SessionType::wayland) {
    return backends.choice().paste != desktop::PasteBackend::none;
  }
  return !desktopUnavailableReason();
}

bool refreshDesktopTrust() {
  // An unknown answer counts as off. Storing 0 or 1 also ends the first-probe case, so
  // isDesktopTrusted() does not call back here.
  gAccessibilityOn = atspi::isAccessibilityEnabled() == std::optional<bool>(true) ? 1 : 0;
  return isDesktopTrusted();
}

bool isDesktopTrusted() {
  if (gAccessibilityOn.load() < 0) return refreshDesktopTrust();
  return gAccessibilityOn.load() == 1 && mayPostKeystrokes();
}

}  // namespace murvel
