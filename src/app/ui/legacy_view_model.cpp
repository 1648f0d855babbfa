/*
 * Stores the state once and runs the subclass hook before notifying QML.
 */
#include "app/ui/legacy_view_model.h"

namespace murvel {

void LegacyViewModel::setAppState(MurvelAppState* state) {
  if (state_ || !state) return;
  state_ = state;
  stateAttached(*state);
  emit appStateChanged();
}

}  // namespace murvel
