/*
 * Checks how a desktop session is recognised, which backend is chosen for each of five
 * capabilities, and what the user is told about the result. SessionInfo::from turns environment
 * values into a session type and desktop family; chooseBackends combines that session with the
 * trials and the opt-ins. FakeMechanismTrials stands in for the real probes: it is given the names
 * that work and records the names asked for, so the tests can check both the choice and the
 * probing. waylandShortfall and technicalLine then turn a choice into German text.
 */
#include "platform/desktop/backend_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "fakes/fake_mechanism_trials.h"

namespace murvel::desktop {
namespace {

using H = HotkeyBackend;
using P = PasteBackend;
using C = ClipboardBackend;
using F = FrontmostBackend;
using U = HudBackend;

TEST(SessionInfo, TypeAndDesktopFamilyFromTheEnvironment) {
  struct Case {
    const char* wayland;
    const char* type;
    const char* display;
    const char* desktop;
    SessionType expectType;
    DesktopFamily expectFamily;
    std::string expectName;
  };
  // A Wayland display outranks an X display: wayland-0 together with :0 is a Wayland session.
  // Empty strings count as unset, so the tty row ends as none. In a list such as ubuntu:GNOME the
  // first entry becomes the name, while the family can come from a later one.
  const Case cases[] = {
      {nullptr, "x11", ":0", "GNOME", SessionType::x11, DesktopFamily::gnome, "GNOME"},
      {"wayland-0", nullptr, ":0", "ubuntu:GNOME", SessionType::wayland, DesktopFamily::gnome, "ubuntu"},
      {nullptr, "wayland", nullptr, "KDE", SessionType::wayland, DesktopFamily::kde, "KDE"},
      {"wayland-1", "wayland", nullptr, "sway", SessionType::wayland, DesktopFamily::wlroots, "sway"},
      {"wayland-1", nullptr, nullptr, "Hyprland", SessionType::wayland, DesktopFamily::wlroots, "Hyprland"},
      {"wayland-1", nullptr, nullptr, "niri", SessionType::wayland, DesktopFamily::other, "niri"},
      {"", "tty", "", nullptr, SessionType::none, DesktopFamily::other, ""},
      {nullptr, nullptr, ":1", "", SessionType::x11, DesktopFamily::other, ""},
  };
  for (const auto& c : cases) {
    const SessionInfo s = SessionInfo::from(c.wayland, c.type, c.display, c.desktop);
    // The desktop labels the failing row; one row passes null for it, hence the dash.
    EXPECT_EQ(s.type, c.expectType) << (c.desktop ? c.desktop : "-");
    EXPECT_EQ(s.family, c.expectFamily) << (c.desktop ? c.desktop : "-");
    EXPECT_EQ(s.desktop, c.expectName);
  }
}

SessionInfo session(SessionType type, DesktopFamily family, std::string name) { return {type, family, std::move(name)}; }

TEST(BackendChoice, FirstWorkingMechanismPerDesktop) {
  struct Case {
    const char* what;
    SessionInfo session;
    std::set<std::string> working;
    OptIns optIns;
    BackendChoice expect;
  };
  const auto x11 = session(SessionType::x11, DesktopFamily::other, "openbox");
  const auto gnome = session(SessionType::wayland, DesktopFamily::gnome, "GNOME");
  const auto kde = session(SessionType::wayland, DesktopFamily::kde, "KDE");
  const auto sway = session(SessionType::wayland, DesktopFamily::wlroots, "sway");
  const auto other = session(SessionType::wayland, DesktopFamily::other, "niri");
  // Rows that use this set show preference rather than availability: what is chosen here wins
  // although its alternatives work too.
  const std::set<std::string> everything = {"x11Input",  "portalShortcuts", "evdev",          "remoteDesktop", "mutter",
                                            "virtualKeyboard", "atspi",     "extDataControl", "wlrDataControl",
                                            "kwinScript", "foreignToplevel", "layerShell",   "xwayland"};
  // Some choices need no working trial. With an empty set, X11 still gets its selection, EWMH and
  // window backends, and GNOME still gets its custom shortcut. An opt-in whose trial works goes
  // ahead of the usual choice: in the GNOME 43 rows remoteDesktop works both times, yet mutter
  // takes over paste and clipboard once opted in. An opt-in whose trial fails falls back to the
  // usual order.
  const Case cases[] = {
      {"x11 as today", x11, everything, {}, {H::x11RawKeys, P::xtest, C::x11Selection, F::ewmh, U::x11Window}},
      {"x11 without XInput2 or XTest", x11, {}, {}, {H::none, P::none, C::x11Selection, F::ewmh, U::x11Window}},
      {"no session", session(SessionType::none, DesktopFamily::other, ""), everything, {}, {}},
      // GNOME 43: no shortcuts portal; the portal's remote desktop works with its prompt.
      {"gnome 43",
       gnome,
       {"remoteDesktop", "atspi", "xwayland", "mutter", "evdev"},
       {},
       {H::gnomeCustomShortcut, P::remoteDesktopPortal, C::none, F::atspi, U::xwaylandHelper}},
      {"gnome 43 with both opt-ins",
       gnome,
       {"remoteDesktop", "atspi", "xwayland", "mutter", "evdev"},
       {true, true},
       {H::evdev, P::mutterRemoteDesktop, C::mutterRemoteDesktop, F::atspi, U::xwaylandHelper}},
      {"gnome opt-ins whose mechanisms fail",
       gnome,
       {"atspi"},
       {true, true},
       {H::gnomeCustomShortcut, P::atspiInsertion, C::none, F::atspi, U::none}},
      {"gnome 48", gnome, everything, {}, {H::globalShortcutsPortal, P::remoteDesktopPortal, C::none, F::atspi,
                                          U::xwaylandHelper}},
      {"gnome without accessibility or xwayland",
       gnome,
       {},
       {},
       {H::gnomeCustomShortcut, P::none, C::none, F::none, U::none}},
      {"plasma 5.27",
       kde,
       {"portalShortcuts", "remoteDesktop", "wlrDataControl", "kwinScript", "layerShell", "atspi"},
       {},
       {H::globalShortcutsPortal, P::remoteDesktopPortal, C::wlrDataControl, F::kwinScript, U::layerShell}},
      {"newer plasma prefers ext data control", kde, everything, {}, {H::globalShortcutsPortal,
                                                                      P::remoteDesktopPortal, C::extDataControl,
                                                                      F::kwinScript, U::layerShell}},
      {"plasma with the portal refused",
       kde,
       {"atspi", "evdev"},
       {true, false},
       {H::evdev, P::atspiInsertion, C::none, F::atspi, U::none}},
      {"sway 1.7",
       sway,
       {"virtualKeyboard", "wlrDataControl", "foreignToplevel", "layerShell", "atspi", "xwayland"},
       {},
       {H::compositorBindings, P::virtualKeyboard, C::wlrDataControl, F::foreignToplevel, U::layerShell}},
      {"sway with evdev opted in",
       sway,
       {"virtualKeyboard", "wlrDataControl", "foreignToplevel", "layerShell", "evdev"},
       {true, false},
       {H::evdev, P::virtualKeyboard, C::wlrDataControl, F::foreignToplevel, U::layerShell}},
      {"hyprland has the shortcuts portal",
       sway,
       {"portalShortcuts", "virtualKeyboard", "extDataControl", "foreignToplevel", "layerShell"},
       {},
       {H::globalShortcutsPortal, P::virtualKeyboard, C::extDataControl, F::foreignToplevel, U::layerShell}},
      {"unknown compositor with nothing", other, {}, {}, {H::none, P::none, C::none, F::none, U::none}},
      {"unknown compositor with xwayland only",
       other,
       {"xwayland", "atspi"},
       {},
       {H::none, P::atspiInsertion, C::none, F::atspi, U::xwaylandHelper}},
  };
  for (const auto& c : cases) {
    FakeMechanismTrials trials(c.working);
    const BackendChoice got = chooseBackends(c.session, trials, c.optIns);
    // Comparing the text lines covers all five backends at once and prints readable names on
    // failure. It relies on each backend having a name of its own.
    EXPECT_EQ(technicalLine(c.session, got), technicalLine(c.session, c.expect)) << c.what;
    // Each trial runs once at most, even when two capabilities ask for it.
    std::vector<std::string> tried = trials.tried();
    // adjacent_find sees only neighbouring duplicates, so the copy is sorted first. A repeat could
    // arise where one mechanism serves two capabilities, as atspi does for paste and frontmost
    // program.
    std::sort(tried.begin(), tried.end());
    EXPECT_EQ(std::adjacent_find(tried.begin(), tried.end()), tried.end()) << c.what;
  }
}

TEST(BackendChoice, TrialsStopAtTheFirstThatWorksAndSkipOtherDesktopsAndUnchosenOptIns) {
  {
    FakeMechanismTrials trials({"x11Input"});
    chooseBackends(session(SessionType::x11, DesktopFamily::gnome, "GNOME"), trials, {true, true});
    // Hotkey and paste share this one trial, and on X11 neither opt-in is probed, although both
    // are set.
    EXPECT_EQ(trials.tried(), std::vector<std::string>{"x11Input"});
  }
  {
    FakeMechanismTrials trials({"remoteDesktop", "atspi", "mutter", "evdev"});
    chooseBackends(session(SessionType::wayland, DesktopFamily::gnome, "GNOME"), trials, {});
    const auto& t = trials.tried();
    // Both mechanisms would work here, so a count of 0 shows that a missing opt-in stops the probe
    // itself and not just the choice.
    EXPECT_EQ(std::count(t.begin(), t.end(), "mutter"), 0);
    EXPECT_EQ(std::count(t.begin(), t.end(), "evdev"), 0);
    EXPECT_EQ(std::count(t.begin(), t.end(), "virtualKeyboard"), 0);
    EXPECT_EQ(std::count(t.begin(), t.end(), "layerShell"), 0);
  }
  {
    FakeMechanismTrials trials({"virtualKeyboard", "extDataControl", "foreignToplevel", "layerShell"});
    chooseBackends(session(SessionType::wayland, DesktopFamily::wlroots, "sway"), trials, {});
    // The order is hotkey, paste, clipboard, frontmost program, HUD. portalShortcuts fails and the
    // compositor bindings follow without a trial; wlrDataControl is absent because extDataControl
    // already worked. The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(trials.tried(), (std::vector<std::string>{"portalShortcuts", "virtualKeyboard", "extDataControl",
                                                         "foreignToplevel", "layerShell"}));
  }
}

TEST(BackendChoice, WaylandShortfallNamesWhatIsMissingAndWhatHelps) {
  // Each fragment starts with a space because it is appended straight after "Wayland:" or after
  // another fragment.
  const std::string noHotkey =
      " Dieser Desktop meldet Murvel kein Tastenkürzel. Unter Einstellungen → Allgemein kannst du Murvel das "
      "Kürzel direkt von der Tastatur lesen lassen.";
  const std::string noKeyboard =
      " Murvel kann keine Tastatur lesen. Tritt der Gruppe „input“ bei, dann melde dich ab und wieder an.";
  const std::string copiedOnly =
      " Automatisches Einfügen geht hier nicht: Der Text liegt danach in der Zwischenablage, füge ihn mit Strg+V ein.";
  const std::string historyOnly = " Automatisches Einfügen geht hier nicht: Der fertige Text steht danach im Verlauf.";
  struct Case {
    H hotkey;
    P paste;
    C clipboard;
    bool evdevOptedIn;
    std::optional<std::string> expect;
  };
  // The hotkey text comes before the paste text. Without a hotkey, the evdev opt-in decides
  // between offering the setting and explaining the group. Without paste, the clipboard decides
  // whether the text is said to be there or in the history. A missing clipboard alone is no
  // shortfall, as the last two rows show.
  const Case cases[] = {
      {H::none, P::none, C::wlrDataControl, false, "Wayland:" + noHotkey + copiedOnly},
      {H::none, P::none, C::none, true, "Wayland:" + noKeyboard + historyOnly},
      {H::none, P::virtualKeyboard, C::wlrDataControl, false, "Wayland:" + noHotkey},
      {H::none, P::remoteDesktopPortal, C::extDataControl, true, "Wayland:" + noKeyboard},
      {H::compositorBindings, P::none, C::wlrDataControl, false, "Wayland:" + copiedOnly},
      {H::gnomeCustomShortcut, P::none, C::none, false, "Wayland:" + historyOnly},
      {H::gnomeCustomShortcut, P::remoteDesktopPortal, C::none, false, std::nullopt},
      {H::evdev, P::atspiInsertion, C::none, true, std::nullopt},
  };
  for (const auto& c : cases) {
    // Frontmost program and HUD keep their defaults, so the expected text depends on the three
    // fields set here and the opt-in.
    BackendChoice choice;
    choice.hotkey = c.hotkey;
    choice.paste = c.paste;
    choice.clipboard = c.clipboard;
    OptIns optIns;
    optIns.evdev = c.evdevOptedIn;
    EXPECT_EQ(waylandShortfall(choice, optIns), c.expect)
        << backendName(c.hotkey) << " " << backendName(c.paste) << " " << backendName(c.clipboard);
  }
}

TEST(BackendChoice, TechnicalLineNamesSessionDesktopAndEachBackend) {
  const BackendChoice c{H::compositorBindings, P::virtualKeyboard, C::wlrDataControl, F::foreignToplevel,
                        U::layerShell};
  EXPECT_EQ(technicalLine(session(SessionType::wayland, DesktopFamily::wlroots, "sway"), c),
            "Desktop: wayland/sway \u00b7 Kürzel: compositor-bindings \u00b7 Einfügen: virtual-keyboard \u00b7 "
            "Zwischenablage: wlr-data-control \u00b7 Vorderes Programm: foreign-toplevel \u00b7 HUD: layer-shell");
  // A default BackendChoice has no backend for any capability. Paste then reads as copy only, and
  // the empty desktop name is printed as unknown.
  EXPECT_EQ(technicalLine(session(SessionType::none, DesktopFamily::other, ""), BackendChoice{}),
            "Desktop: keine/unbekannt \u00b7 Kürzel: keins \u00b7 Einfügen: nur-kopieren \u00b7 Zwischenablage: keine "
            "\u00b7 Vorderes Programm: keins \u00b7 HUD: keins");
}

}  // namespace
}  // namespace murvel::desktop
