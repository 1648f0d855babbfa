/*
 * Turns the session's environment variables into a session type and desktop family, then into one
 * back end per capability. The choice walks a fixed preference list for each capability and runs
 * trials through a memo that lives for one call, so capabilities that share a mechanism share its
 * result. What comes out is plain enumerators, which the remaining functions translate into short
 * names, a German notice for the user and a line for the problem report.
 */
#include "platform/desktop/backend_choice.h"

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace murvel::desktop {

namespace {

// An empty variable counts as unset, the same as a null pointer.
bool set(const char* v) { return v && *v; }

// Folds ASCII letters only and so doesn't depend on the process's locale.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

DesktopFamily familyOf(std::string_view currentDesktop) {
  // XDG_CURRENT_DESKTOP is a colon-separated list, most specific first ("ubuntu:GNOME").
  size_t start = 0;
  // For "ubuntu:GNOME" the first pass reads "ubuntu", which matches nothing, and moves start to 7;
  // the second reads "gnome" and returns. The <= lets an empty last entry through, which matches
  // no name, and start = end + 1 then passes the size and ends the loop.
  while (start <= currentDesktop.size()) {
    size_t end = currentDesktop.find(':', start);
    if (end == std::string_view::npos) end = currentDesktop.size();
    const std::string name = lowered(currentDesktop.substr(start, end - start));
    // Names are compared whole, so a desktop that merely contains one of them falls to the next
    // entry or to `other`.
    if (name == "gnome" || name == "gnome-classic" || name == "gnome-flashback") return DesktopFamily::gnome;
    if (name == "kde") return DesktopFamily::kde;
    if (name == "sway" || name == "hyprland" || name == "river" || name == "labwc" || name == "wayfire" ||
        name == "wlroots") {
      return DesktopFamily::wlroots;
    }
    start = end + 1;
  }
  return DesktopFamily::other;
}

// Runs each candidate's trial in order and returns the first that works.
template <typename B>
B firstThatWorks(std::initializer_list<std::pair<B, std::function<bool()>>> candidates, B fallback) {
  // Building the list only wraps the trials; nothing runs until works() is called here. Candidates
  // after the first success are therefore never tried, and reordering a list changes both the
  // preference and which trials run.
  for (const auto& [backend, works] : candidates) {
    if (works()) return backend;
  }
  return fallback;
}

// Each trial runs at most once, whichever capability asks first.
class OnceTrials {
public:
  // Keeps a reference to the caller's trials, and the functions handed out capture this object and
  // one of its memo fields. Neither the trials nor this object may go away while such a function
  // can still be called.
  explicit OnceTrials(MechanismTrials& t) : t_(t) {}
  std::function<bool()> x11Input() { return once(x11Input_, &MechanismTrials::x11Input); }
  std::function<bool()> portalShortcuts() { return once(shortcuts_, &MechanismTrials::globalShortcutsPortal); }
  std::function<bool()> evdev() { return once(evdev_, &MechanismTrials::evdev); }
  std::function<bool()> remoteDesktop() { return once(remoteDesktop_, &MechanismTrials::remoteDesktopPortal); }
  std::function<bool()> mutter() { return once(mutter_, &MechanismTrials::mutterRemoteDesktop); }
  std::function<bool()> virtualKeyboard() { return once(keyboard_, &MechanismTrials::virtualKeyboard); }
  std::function<bool()> atspi() { return once(atspi_, &MechanismTrials::atspi); }
  std::function<bool()> extDataControl() { return once(extData_, &MechanismTrials::extDataControl); }
  std::function<bool()> wlrDataControl() { return once(wlrData_, &MechanismTrials::wlrDataControl); }
  std::function<bool()> kwinScript() { return once(kwin_, &MechanismTrials::kwinScript); }
  std::function<bool()> foreignToplevel() { return once(toplevel_, &MechanismTrials::foreignToplevel); }
  std::function<bool()> layerShell() { return once(layer_, &MechanismTrials::layerShell); }
  std::function<bool()> xwayland() { return once(xwayland_, &MechanismTrials::xwayland); }

private:
  std::function<bool()> once(std::optional<bool>& memo, bool (MechanismTrials::*trial)()) {
    // An empty memo means not tried yet, while a stored false is a remembered failure, so a failed
    // trial isn't repeated either.
    return [this, &memo, trial] {
      if (!memo) memo = (t_.*trial)();
      return *memo;
    };
  }
  MechanismTrials& t_;
  // One memo per mechanism. Two accessors sharing a field would hand one mechanism's result to the
  // other.
  std::optional<bool> x11Input_, shortcuts_, evdev_, remoteDesktop_, mutter_, keyboard_, atspi_, extData_, wlrData_,
      kwin_, toplevel_, layer_, xwayland_;
};

// The && order matters: without the user's consent the trial isn't even run, and the candidate
// simply counts as not working.
std::function<bool()> optedIn(bool allowed, std::function<bool()> trial) {
  return [allowed, trial = std::move(trial)] { return allowed && trial(); };
}

// A candidate with this trial ends its list, as anything placed after it would never be reached.
std::function<bool()> always() {
  return [] { return true; };
}

BackendChoice chooseX11(OnceTrials& t) {
  BackendChoice c;
  // One trial decides both the hotkey and the paste, so on X11 the two are available together or
  // not at all. The other three back ends are set without a trial.
  const bool input = t.x11Input()();
  c.hotkey = input ? HotkeyBackend::x11RawKeys : HotkeyBackend::none;
  c.paste = input ? PasteBackend::xtest : PasteBackend::none;
  c.clipboard = ClipboardBackend::x11Selection;
  c.frontmost = FrontmostBackend::ewmh;
  c.hud = HudBackend::x11Window;
  return c;
}

// Each capability is settled on its own, so a session can end with a working hotkey and no paste.
// For example, on KDE with a failing shortcuts portal and evdev not opted in, the hotkey becomes
// none without the evdev trial having run, and the paste is still tried as usual.
BackendChoice chooseWayland(DesktopFamily family, OnceTrials& t, const OptIns& o) {
  using H = HotkeyBackend;
  using P = PasteBackend;
  using C = ClipboardBackend;
  using F = FrontmostBackend;
  using U = HudBackend;
  BackendChoice c;
  switch (family) {
    case DesktopFamily::gnome:
      // A custom shortcut that runs the start switch needs nothing but the user's consent.
      c.hotkey = firstThatWorks<H>({{H::globalShortcutsPortal, t.portalShortcuts()},
                                    {H::evdev, optedIn(o.evdev, t.evdev())},
                                    {H::gnomeCustomShortcut, always()}},
                                   H::none);
      // The opted-in Mutter interface goes ahead of the portal. Without the opt-in it is skipped
      // and the portal is the first to be tried.
      c.paste = firstThatWorks<P>({{P::mutterRemoteDesktop, optedIn(o.mutterRemoteDesktop, t.mutter())},
                                   {P::remoteDesktopPortal, t.remoteDesktop()},
                                   {P::atspiInsertion, t.atspi()}},
                                  P::none);
      // Asks the same trial as the paste above, so the memo answers if it already ran. This is the
      // sole candidate on GNOME, hence without the opt-in there is no clipboard back end here.
      c.clipboard =
          firstThatWorks<C>({{C::mutterRemoteDesktop, optedIn(o.mutterRemoteDesktop, t.mutter())}}, C::none);
      c.frontmost = firstThatWorks<F>({{F::atspi, t.atspi()}}, F::none);
      c.hud = firstThatWorks<U>({{U::xwaylandHelper, t.xwayland()}}, U::none);
      break;
    case DesktopFamily::kde:
      c.hotkey = firstThatWorks<H>(
          {{H::globalShortcutsPortal, t.portalShortcuts()}, {H::evdev, optedIn(o.evdev, t.evdev())}}, H::none);
      c.paste = firstThatWorks<P>({{P::remoteDesktopPortal, t.remoteDesktop()}, {P::atspiInsertion, t.atspi()}},
                                  P::none);
      c.clipboard = firstThatWorks<C>(
          {{C::extDataControl, t.extDataControl()}, {C::wlrDataControl, t.wlrDataControl()}}, C::none);
      // If the paste above already had to try AT-SPI, its remembered result is used here instead
      // of a second attempt.
      c.frontmost = firstThatWorks<F>({{F::kwinScript, t.kwinScript()}, {F::atspi, t.atspi()}}, F::none);
      c.hud = firstThatWorks<U>({{U::layerShell, t.layerShell()}}, U::none);
      break;
    case DesktopFamily::wlroots:
    // Unrecognised desktops share the wlroots order, because the protocol trials find out what the
    // compositor supports. The family matters only for the compositor bindings, which can't be
    // tried out.
    case DesktopFamily::other:
      // Bindings in the compositor's configuration call the running instance; only
      // wlroots compositors are known to give press and release to them.
      c.hotkey = firstThatWorks<H>({{H::globalShortcutsPortal, t.portalShortcuts()},
                                    {H::evdev, optedIn(o.evdev, t.evdev())},
                                    {H::compositorBindings, [family] { return family == DesktopFamily::wlroots; }}},
                                   H::none);
      c.paste = firstThatWorks<P>({{P::virtualKeyboard, t.virtualKeyboard()},
                                   {P::remoteDesktopPortal, t.remoteDesktop()},
                                   {P::atspiInsertion, t.atspi()}},
                                  P::none);
      c.clipboard = firstThatWorks<C>(
          {{C::extDataControl, t.extDataControl()}, {C::wlrDataControl, t.wlrDataControl()}}, C::none);
      c.frontmost = firstThatWorks<F>({{F::foreignToplevel, t.foreignToplevel()}, {F::atspi, t.atspi()}}, F::none);
      c.hud = firstThatWorks<U>({{U::layerShell, t.layerShell()}, {U::xwaylandHelper, t.xwayland()}}, U::none);
      break;
  }
  return c;
}

// The return after the switch covers a value outside the enumerators; without a default label the
// compiler can still warn when a new enumerator has no case. The name functions below are built
// the same way.
std::string_view sessionName(SessionType t) {
  switch (t) {
    case SessionType::x11: return "x11";
    case SessionType::wayland: return "wayland";
    case SessionType::none: return "keine";
  }
  return "keine";
}

}  // namespace

SessionInfo SessionInfo::from(const char* waylandDisplay, const char* sessionType, const char* display,
                              const char* currentDesktop) {
  SessionInfo s;
  // Wayland is tested before DISPLAY because a Wayland session with Xwayland usually sets both.
  // With WAYLAND_DISPLAY "wayland-0" and DISPLAY ":0" the result is wayland; testing DISPLAY first
  // would give x11.
  if (set(waylandDisplay) || (sessionType && std::string_view(sessionType) == "wayland")) {
    s.type = SessionType::wayland;
  } else if (set(display)) {
    s.type = SessionType::x11;
  }
  if (set(currentDesktop)) {
    const std::string_view all(currentDesktop);
    // Only the first name is kept for display, while the family is looked up in the whole list:
    // "ubuntu:GNOME" gives desktop "ubuntu" and family gnome.
    s.desktop = std::string(all.substr(0, all.find(':')));
    s.family = familyOf(all);
  }
  return s;
}

SessionInfo SessionInfo::fromEnvironment() {
  return from(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"), std::getenv("DISPLAY"),
              std::getenv("XDG_CURRENT_DESKTOP"));
}

BackendChoice chooseBackends(const SessionInfo& session, MechanismTrials& trials, const OptIns& optIns) {
  // The memo lasts for this call, so another call runs the trials afresh. The result holds no
  // reference to it.
  OnceTrials t(trials);
  switch (session.type) {
    case SessionType::x11: return chooseX11(t);
    case SessionType::wayland: return chooseWayland(session.family, t, optIns);
    case SessionType::none: break;
  }
  // Without a display session no trial runs and every capability stays at its default, none.
  return {};
}

// The returned views point at string literals, so they stay valid for the life of the program.
// Here and below, "keins", "keine" and "nur-kopieren" stand for none.
std::string_view backendName(HotkeyBackend b) {
  switch (b) {
    case HotkeyBackend::x11RawKeys: return "x11-xinput2";
    case HotkeyBackend::globalShortcutsPortal: return "portal-globalshortcuts";
    case HotkeyBackend::evdev: return "evdev";
    case HotkeyBackend::compositorBindings: return "compositor-bindings";
    case HotkeyBackend::gnomeCustomShortcut: return "gnome-custom-shortcut";
    case HotkeyBackend::none: return "keins";
  }
  return "keins";
}

std::string_view backendName(PasteBackend b) {
  switch (b) {
    case PasteBackend::xtest: return "x11-xtest";
    case PasteBackend::mutterRemoteDesktop: return "mutter-remotedesktop";
    case PasteBackend::remoteDesktopPortal: return "portal-remotedesktop";
    case PasteBackend::virtualKeyboard: return "virtual-keyboard";
    case PasteBackend::atspiInsertion: return "atspi-insert";
    case PasteBackend::none: return "nur-kopieren";
  }
  return "nur-kopieren";
}

std::string_view backendName(ClipboardBackend b) {
  switch (b) {
    case ClipboardBackend::x11Selection: return "x11-clipboard";
    case ClipboardBackend::mutterRemoteDesktop: return "mutter-remotedesktop";
    case ClipboardBackend::extDataControl: return "ext-data-control";
    case ClipboardBackend::wlrDataControl: return "wlr-data-control";
    case ClipboardBackend::none: return "keine";
  }
  return "keine";
}

std::string_view backendName(FrontmostBackend b) {
  switch (b) {
    case FrontmostBackend::ewmh: return "x11-ewmh";
    case FrontmostBackend::kwinScript: return "kwin-script";
    case FrontmostBackend::foreignToplevel: return "foreign-toplevel";
    case FrontmostBackend::atspi: return "atspi";
    case FrontmostBackend::none: return "keins";
  }
  return "keins";
}

std::string_view backendName(HudBackend b) {
  switch (b) {
    case HudBackend::x11Window: return "x11-window";
    case HudBackend::layerShell: return "layer-shell";
    case HudBackend::xwaylandHelper: return "xwayland-helper";
    case HudBackend::none: return "keins";
  }
  return "keins";
}

// The choice doesn't tell which session it came from, and the text always begins with "Wayland:",
// so the caller must ask only for a Wayland session. Each sentence brings its own leading space,
// which lets one or both follow the prefix without further joining.
std::optional<std::string> waylandShortfall(const BackendChoice& c, const OptIns& optIns) {
  std::string text;
  if (c.hotkey == HotkeyBackend::none) {
    text += optIns.evdev ? " Murvel kann keine Tastatur lesen. Tritt der Gruppe „input“ bei, dann melde dich ab und "
                           "wieder an."
                         : " Dieser Desktop meldet Murvel kein Tastenkürzel. Unter Einstellungen → Allgemein kannst "
                           "du Murvel das Kürzel direkt von der Tastatur lesen lassen.";
  }
  if (c.paste == PasteBackend::none) {
    // Without a clipboard back end the text may not reach the clipboard; the history keeps it.
    text += c.clipboard == ClipboardBackend::none
                ? " Automatisches Einfügen geht hier nicht: Der fertige Text steht danach im Verlauf."
                : " Automatisches Einfügen geht hier nicht: Der Text liegt danach in der Zwischenablage, füge ihn "
                  "mit Strg+V ein.";
  }
  // A missing clipboard, frontmost or HUD back end alone produces no notice; the clipboard only
  // changes the wording of the paste sentence.
  if (text.empty()) return std::nullopt;
  return "Wayland:" + text;
}

std::string technicalLine(const SessionInfo& session, const BackendChoice& c) {
  std::string line = "Desktop: ";
  line += sessionName(session.type);
  line += '/';
  // The desktop name is empty when XDG_CURRENT_DESKTOP was unset or began with a colon. An X11
  // session without it starts "Desktop: x11/unbekannt".
  line += session.desktop.empty() ? "unbekannt" : session.desktop;
  line += " \u00b7 Kürzel: ";
  line += backendName(c.hotkey);
  line += " \u00b7 Einfügen: ";
  line += backendName(c.paste);
  line += " \u00b7 Zwischenablage: ";
  line += backendName(c.clipboard);
  line += " \u00b7 Vorderes Programm: ";
  line += backendName(c.frontmost);
  line += " \u00b7 HUD: ";
  line += backendName(c.hud);
  return line;
}

}  // namespace murvel::desktop
