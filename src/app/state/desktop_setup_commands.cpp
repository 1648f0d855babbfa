// The opt-ins of the desktop back ends: stored in the user's defaults, handed to the
// services, which choose the hotkey's back end again.
#include "app/services/dictation_services.h"
#include "app/services/user_defaults.h"
#include "app/state/settings_state.h"

namespace murvel {

bool SettingsState::evdevHotkeyOptedIn() const { return context_.defaults->boolean(kWaylandEvdevHotkeyKey); }

void SettingsState::setEvdevHotkeyOptedIn(bool on) {
  if (on == evdevHotkeyOptedIn()) return;
  context_.defaults->set(kWaylandEvdevHotkeyKey, on);
  context_.services->platform->applyDesktopOptIns(context_.defaults->desktopOptIns());
  emit desktopSetupChanged();
}

std::optional<desktop::BackendChoice> SettingsState::waylandBackends() const {
  return context_.services->platform->waylandBackends();
}

}  // namespace murvel
