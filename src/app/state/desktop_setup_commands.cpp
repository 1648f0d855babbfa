// The opt-ins of the desktop back ends: stored in the user's defaults, handed to the
// services, which choose the hotkey's back end again.
#include "app/services/user_defaults.h"
#include "app/state/murvel_app_state.h"

namespace murvel {

bool MurvelAppState::evdevHotkeyOptedIn() const { return userDefaults_->boolean(kWaylandEvdevHotkeyKey); }

void MurvelAppState::setEvdevHotkeyOptedIn(bool on) {
  if (on == evdevHotkeyOptedIn()) return;
  userDefaults_->set(kWaylandEvdevHotkeyKey, on);
  services_.platform->applyDesktopOptIns(userDefaults_->desktopOptIns());
  emit desktopSetupChanged();
}

std::optional<desktop::BackendChoice> MurvelAppState::waylandBackends() const { return services_.platform->waylandBackends(); }

}  // namespace murvel
