// What the views read of the services' status through the state.
#include "app/state/murvel_app_state.h"

namespace murvel {

SpeechServices::SpeechStatus MurvelAppState::speechStatus(double* downloadProgress) const {
  double progress = 0;
  const auto status = services_.speech->speechStatus(&progress);
  if (downloadProgress) *downloadProgress = progress;
  return status;
}

double MurvelAppState::speechProgress() const {
  double progress = 0;
  speechStatus(&progress);
  return progress;
}

}  // namespace murvel
