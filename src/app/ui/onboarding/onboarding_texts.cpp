/*
 * Works out the wizard's captions, row states and step numbers from the values passed in. The
 * functions keep no state, so the wizard can ask again after every change, and where several
 * conditions hold the order of the checks decides.
 */
#include "app/ui/onboarding/onboarding_texts.h"

#include <algorithm>

#include "app/state/dictation_state.h"

namespace murvel::onboarding {

// Steps count from 0 inside and from 1 on screen, and are clamped before the 1 is added: step 2
// reads "SCHRITT 3 VON 4", and step 9 becomes 3 and reads "SCHRITT 4 VON 4".
std::string stepCaption(int step) {
  return "SCHRITT " + std::to_string(std::clamp(step, 0, kStepCount - 1) + 1) + " VON " + std::to_string(kStepCount);
}

// The ends hold: the step after 3 is 3, and the one before 0 is 0.
int nextStep(int step) { return std::clamp(step + 1, 0, kStepCount - 1); }
int previousStep(int step) { return std::clamp(step - 1, 0, kStepCount - 1); }

std::string microphoneDetail(bool authorized) {
  // Linux asks no one for the microphone: what can be missing is the sound server.
  if (!authorized) return std::string(DictationState::kSoundServerUnreachable) + ".";
  return "Für lokale Aufnahme. Tonaufnahmen speichert Murvel nie.";
}

ModelRowStatus speechRowStatus(SpeechModelService::State::Kind kind) {
  using K = SpeechModelService::State::Kind;
  // The kinds that end in the load button are listed instead of left to a default, so a compiler
  // can warn when a new kind is added.
  switch (kind) {
    case K::ready: return ModelRowStatus::ready;
    case K::downloading: return ModelRowStatus::progress;
    case K::failed: return ModelRowStatus::failed;
    case K::idle:
    case K::loading:
    case K::missing: break;
  }
  return ModelRowStatus::loadButton;
}

ModelRowStatus engineRowStatus(llmcore::ModelState::Kind kind) {
  using K = llmcore::ModelState::Kind;
  switch (kind) {
    case K::ready: return ModelRowStatus::ready;
    case K::downloading: return ModelRowStatus::progress;
    case K::loading: return ModelRowStatus::spinner;
    case K::failed: return ModelRowStatus::failed;
    case K::notDownloaded:
    case K::downloadedNotLoaded: break;
  }
  return ModelRowStatus::loadButton;
}

std::string tryItInstruction(HotkeyChoice hotkey) {
  return "Halte " + std::string(inSentence(hotkey)) +
         " gedrückt und sprich los – zum Beispiel: „Wir verschieben das Meeting von Montag, nein warte, auf "
         "Dienstag um zehn.“";
}

std::string tryItCaption(bool recording, HotkeyChoice hotkey, bool speechModelMissing) {
  // Recording is checked first, so the live caption stays even if the speech model is reported
  // missing meanwhile.
  if (recording) return "LIVE · HÖRT ZU";
  if (speechModelMissing) return "→ SPRACHMODELL FEHLT · IN SCHRITT 3 LADEN";
  return "→ BEREIT · " + std::string(badge(hotkey));
}

std::string tryItButtonTitle(bool recording) { return recording ? "Stoppen" : "Per Klick testen"; }

std::optional<std::string> practiceTextAfter(const DictationPhase& phase) {
  if (phase.kind == DictationPhase::Kind::done && !phase.pasted) return phase.preview;
  return std::nullopt;
}

}  // namespace murvel::onboarding
