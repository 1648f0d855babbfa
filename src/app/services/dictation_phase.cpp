/*
 * Turns a phase's kind into text; the other fields play no part.
 */
#include "app/services/dictation_phase.h"

namespace murvel {

std::string_view DictationPhase::name() const {
  switch (kind) {
    case Kind::idle: return "idle";
    case Kind::recording: return "recording";
    case Kind::transcribing: return "transcribing";
    case Kind::refining: return "refining";
    case Kind::done: return "done";
    case Kind::learnSuggestion: return "learnSuggestion";
    case Kind::error: return "error";
  }
  // Reached only by a kind outside the enumerators, which reads as idle.
  return "idle";
}

}  // namespace murvel
