// The application's user defaults: one JSON object in
// $XDG_CONFIG_HOME/Murvel/app.murvel.Murvel.json, written atomically under a file lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "kit/core/link/group_defaults.h"
#include "platform/desktop/backend_choice.h"

namespace murvel {

// What the user allowed the desktop back ends beyond the defaults (both off unless set).
inline constexpr const char* kWaylandEvdevHotkeyKey = "waylandEvdevHotkey";
inline constexpr const char* kWaylandMutterRemoteDesktopKey = "waylandMutterRemoteDesktop";

class UserDefaults {
public:
  explicit UserDefaults(std::filesystem::path file) : defaults_(std::move(file)) {}
  static std::filesystem::path standardFile();

  bool boolean(const std::string& key) const { return defaults_.boolean(key).value_or(false); }
  std::optional<std::string> string(const std::string& key) const { return defaults_.string(key); }
  // Creates the folder on first write; a write that fails leaves the old value.
  void set(const std::string& key, quorvin::GroupDefaults::Json value) const;
  void remove(const std::string& key) const;
  // The desktop opt-ins as stored.
  desktop::OptIns desktopOptIns() const;

private:
  quorvin::GroupDefaults defaults_;
};

}  // namespace murvel
