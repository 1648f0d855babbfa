// The texts of the settings rows only a GNOME Wayland session shows: the custom shortcut
// Murvel can create there, and the opt-in for GNOME's own remote-desktop interface.
// Plain functions, tested as tables.
#pragma once

#include <string>

#include "app/services/gnome_desktop_setup.h"
#include "platform/desktop/backend_choice.h"

namespace murvel::settingstexts {

struct GnomeShortcutRow {
  std::string subtitle;
  std::string buttonTitle;
  bool buttonEnabled = false;
  bool operator==(const GnomeShortcutRow&) const = default;
};

// The rows show only in a GNOME session on Wayland.
bool gnomeRowsVisible(const desktop::SessionInfo& session);
GnomeShortcutRow gnomeShortcutRow(GnomeShortcutState state);
// The opt-in's warning; `pending` when the switch differs from what this run uses.
std::string mutterOptInSubtitle(bool pending);

}  // namespace murvel::settingstexts
