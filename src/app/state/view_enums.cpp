/*
 * Translates each dictation phase by name into the value QML switches on.
 */
#include "app/state/view_enums.h"

namespace murvel {

PhaseForQml::Kind PhaseForQml::of(DictationPhase::Kind kind) {
  using K = DictationPhase::Kind;
  switch (kind) {
    case K::idle: return Idle;
    case K::recording: return Recording;
    case K::transcribing: return Transcribing;
    case K::refining: return Refining;
    case K::done: return Done;
    case K::learnSuggestion: return LearnSuggestion;
    case K::error: return Error;
  }
  // A value that no case names shows as Idle.
  return Idle;
}

}  // namespace murvel
