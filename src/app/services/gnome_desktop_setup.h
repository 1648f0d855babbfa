// What the GNOME settings rows do on the desktop: find and create the custom shortcut that
// runs this executable with --start-dictation, and read and write the opt-in for GNOME's
// own remote-desktop interface ("waylandMutterRemoteDesktop" in the user defaults). Main
// thread; GSettings reads come from GNOME's local settings file. The desktop's own set-up
// lives with the back ends (engine/gnome_desktop_setup.cpp).
#pragma once

#include <string>

#include "platform/desktop/backend_choice.h"
#include "platform/gnome/custom_shortcut.h"

namespace murvel {

// What Murvel knows of its GNOME shortcut.
using GnomeShortcutState = gnome::ShortcutStatus;

// The keys the shortcut gets, as GNOME writes them, and its name in GNOME's list.
inline constexpr const char* kGnomeShortcutBinding = "<Control><Alt>space";
inline constexpr const char* kGnomeShortcutName = "Murvel: Diktat starten und beenden";

class GnomeDesktopSetup {
public:
  virtual ~GnomeDesktopSetup() = default;
  virtual desktop::SessionInfo session() = 0;
  virtual GnomeShortcutState findShortcut() = 0;
  virtual GnomeShortcutState createShortcut() = 0;
  virtual bool mutterOptIn() = 0;
  virtual void setMutterOptIn(bool on) = 0;
  // Whether this run pastes through GNOME's remote-desktop interface.
  virtual bool mutterInUse() = 0;

  // This desktop's: one per process, as the back ends it asks are.
  static GnomeDesktopSetup& system();
};

// The command the shortcut runs for `executable`.
std::string gnomeShortcutCommand(const std::string& executable);

}  // namespace murvel
