#include "platform/x11/session.h"

#include <cstdlib>
#include <cstring>

#include "platform/x11/x11_display.h"

namespace murvel::x11 {

SessionKind detectSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if ((wayland && *wayland) || (type && std::strcmp(type, "wayland") == 0)) return SessionKind::wayland;
  const char* display = std::getenv("DISPLAY");
  if (display && *display) return SessionKind::x11;
  return SessionKind::none;
}

std::optional<std::string> unavailableReason() {
  switch (detectSession()) {
    case SessionKind::wayland:
      return "Wayland-Sitzung: Tastenkürzel, Einfügen und aktives Fenster brauchen eine X11-Sitzung.";
    case SessionKind::none:
      return "Keine grafische Sitzung (DISPLAY ist nicht gesetzt).";
    case SessionKind::x11:
      break;
  }
  auto display = X11Display::open();
  if (!display) return "Die X11-Anzeige lässt sich nicht öffnen.";
  if (!display->hasXInput2()) return "Der X-Server bietet kein XInput2.";
  if (!display->hasXTest()) return "Der X-Server bietet kein XTest.";
  return std::nullopt;
}

}  // namespace murvel::x11
