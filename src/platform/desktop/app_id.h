// An application's identifier from its process, where no window system names it (the
// AT-SPI frontmost application on GNOME): the desktop id that the session's launcher puts
// into the process's systemd unit ("app-gnome-org.gnome.TextEditor-4711.scope" names
// "org.gnome.TextEditor"), else the name the application gives itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murvel::desktop {

// The desktop id in the unit name of /proc/PID/cgroup's contents; nothing when the process
// runs in no application unit.
std::optional<std::string> appIDFromCgroup(std::string_view cgroup);

// The identifier of process `pid`: the unit's desktop id, else `fallbackName`.
std::string appIDOfProcess(int pid, const std::string& fallbackName);

}  // namespace murvel::desktop
