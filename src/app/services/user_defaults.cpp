#include "app/services/user_defaults.h"

#include "base/xdg.h"

namespace murvel {

std::filesystem::path UserDefaults::standardFile() { return xdg::configHome() / "Murvel" / "app.murvel.Murvel.json"; }

void UserDefaults::set(const std::string& key, quorvin::GroupDefaults::Json value) const {
  defaults_.set(key, std::move(value));
}

desktop::OptIns UserDefaults::desktopOptIns() const {
  desktop::OptIns optIns;
  optIns.evdev = boolean(kWaylandEvdevHotkeyKey);
  optIns.mutterRemoteDesktop = boolean(kWaylandMutterRemoteDesktopKey);
  return optIns;
}

void UserDefaults::remove(const std::string& key) const { defaults_.remove(key); }

}  // namespace murvel
