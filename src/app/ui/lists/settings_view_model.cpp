/*
 * Stores the settings feature, lets the subclass connect, then signals the property change.
 */
#include "app/ui/lists/settings_view_model.h"

namespace murvel {

void SettingsViewModel::setSettingsState(SettingsState* settings) {
  if (settings_ || !settings) return;
  settings_ = settings;
  settingsAttached(*settings);
  emit settingsStateChanged();
}

}  // namespace murvel
