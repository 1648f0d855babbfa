// Which mechanism serves each desktop capability in this session, chosen once at start
// from the session type, the desktop and a trial of each mechanism in the desktop's order:
// the first whose trial works wins. A trial is a real attempt (a portal session created,
// a protocol object made and answered), not an advertised interface, since the portal
// front end, for one, exports interfaces that no back end serves. Pure: the trials come
// from outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murvel::desktop {

enum class SessionType { x11, wayland, none };
enum class DesktopFamily { gnome, kde, wlroots, other };

struct SessionInfo {
  SessionType type = SessionType::none;
  DesktopFamily family = DesktopFamily::other;
  std::string desktop;  // the first name of XDG_CURRENT_DESKTOP, as given

  // From WAYLAND_DISPLAY, XDG_SESSION_TYPE, DISPLAY and XDG_CURRENT_DESKTOP; null means unset.
  static SessionInfo from(const char* waylandDisplay, const char* sessionType, const char* display,
                          const char* currentDesktop);
  static SessionInfo fromEnvironment();
};

enum class HotkeyBackend { x11RawKeys, globalShortcutsPortal, evdev, compositorBindings, gnomeCustomShortcut, none };
enum class PasteBackend { xtest, mutterRemoteDesktop, remoteDesktopPortal, virtualKeyboard, atspiInsertion, none };
enum class ClipboardBackend { x11Selection, mutterRemoteDesktop, extDataControl, wlrDataControl, none };
// The wlroots-style clipboard of either protocol, served by our own connection.
inline bool isDataControl(ClipboardBackend b) {
  return b == ClipboardBackend::extDataControl || b == ClipboardBackend::wlrDataControl;
}
enum class FrontmostBackend { ewmh, kwinScript, foreignToplevel, atspi, none };
enum class HudBackend { x11Window, layerShell, xwaylandHelper, none };

// What the user allowed beyond the defaults.
struct OptIns {
  bool evdev = false;                // read the hotkey from /dev/input (member of `input`)
  bool mutterRemoteDesktop = false;  // GNOME's own remote-desktop interface, without a prompt
  bool operator==(const OptIns&) const = default;
};

class MechanismTrials {
public:
  virtual ~MechanismTrials() = default;
  virtual bool x11Input() = 0;  // an X display with XInput2 and XTest
  virtual bool globalShortcutsPortal() = 0;
  virtual bool evdev() = 0;  // a keyboard device that can be read
  virtual bool remoteDesktopPortal() = 0;
  virtual bool mutterRemoteDesktop() = 0;
  virtual bool virtualKeyboard() = 0;
  virtual bool atspi() = 0;  // the accessibility bus answers
  virtual bool extDataControl() = 0;
  virtual bool wlrDataControl() = 0;
  virtual bool kwinScript() = 0;
  virtual bool foreignToplevel() = 0;
  virtual bool layerShell() = 0;
  virtual bool xwayland() = 0;  // an X display beside the Wayland one
};

struct BackendChoice {
  HotkeyBackend hotkey = HotkeyBackend::none;
  PasteBackend paste = PasteBackend::none;
  ClipboardBackend clipboard = ClipboardBackend::none;
  FrontmostBackend frontmost = FrontmostBackend::none;
  HudBackend hud = HudBackend::none;
  bool operator==(const BackendChoice&) const = default;
};

// Only the trials a desktop's order reaches are run, each at most once.
BackendChoice chooseBackends(const SessionInfo& session, MechanismTrials& trials, const OptIns& optIns);

std::string_view backendName(HotkeyBackend b);
std::string_view backendName(PasteBackend b);
std::string_view backendName(ClipboardBackend b);
std::string_view backendName(FrontmostBackend b);
std::string_view backendName(HudBackend b);

// What a Wayland session cannot do with this choice and what the user can do about it, as
// the start notice says it; nothing when the hotkey and the paste both work. With the
// keyboard opted in and still no hotkey, the keyboard could not be read.
std::optional<std::string> waylandShortfall(const BackendChoice& choice, const OptIns& optIns = {});

// The problem report's line: "Desktop: wayland/sway · Kürzel: compositor-bindings · ...".
std::string technicalLine(const SessionInfo& session, const BackendChoice& choice);

}  // namespace murvel::desktop
