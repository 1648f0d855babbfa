#include "app/services/speech_model_service.h"

namespace murvel {

// Only what a kind shows counts.
bool SpeechModelService::State::operator==(const State& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::downloading: return progress == o.progress;
    case Kind::ready: return loadMs == o.loadMs;
    case Kind::failed: return message == o.message;
    default: return true;
  }
}

}  // namespace murvel
