/*
 * Keeps the first non-null app state and signals after stateAttached() has run.
 */
#include "app/ui/page_view_model.h"

namespace murvel {

void PageViewModel::setAppState(MurvelAppState* state) {
  if (state_ || !state) return;
  state_ = state;
  stateAttached(*state);
  emit appStateChanged();
}

}  // namespace murvel
