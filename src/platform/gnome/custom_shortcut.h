// A GNOME custom keyboard shortcut, created for the user in GSettings
// (org.gnome.settings-daemon.plugins.media-keys custom-keybindings): GNOME runs its command
// on each press. An entry of the user's is never changed: ours goes into a free slot, and
// nothing is written when an entry with the same command or the same keys exists already.
#pragma once

#include <string>

namespace murvel::gnome {

struct CustomShortcut {
  std::string name;
  std::string command;  // as GNOME parses it (shell quoting)
  std::string binding;  // GTK accelerator, "<Control><Alt>space"
};

enum class ShortcutStatus {
  created,         // written now
  alreadyThere,    // an entry runs this command already
  absent,          // no entry runs it
  keysTaken,       // another entry of the user's has these keys
  noSchema,        // GNOME's settings schema is not installed
  failed,          // the settings refused the write
};

// alreadyThere or absent for `command`; noSchema when GNOME's schema is missing.
ShortcutStatus findCustomShortcut(const std::string& command);
ShortcutStatus addCustomShortcut(const CustomShortcut& shortcut);

// `executable` quoted so that GNOME's command parser gives it back unchanged, then `switches`.
std::string shortcutCommand(const std::string& executable, const std::string& switches);

}  // namespace murvel::gnome
