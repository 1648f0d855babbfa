// The rules of the first-run wizard that turn its step, the permissions, the two models'
// states and the dictation phase into what it shows. Plain functions, tested as tables.
#pragma once

#include <optional>
#include <string>

#include "app/llm_core/model_state.h"
#include "app/services/dictation_phase.h"
#include "app/services/speech_model_service.h"
#include "core/workspace/settings_enums.h"

namespace murvel::onboarding {

inline constexpr int kStepCount = 4;

// "SCHRITT 1 VON 4" for step 0.
std::string stepCaption(int step);
// The step a navigation button leads to, kept within 0 and 3.
int nextStep(int step);
int previousStep(int step);

// The microphone row's detail: why it is for, or, while no sound server answers, that.
std::string microphoneDetail(bool authorized);

// What the trailing end of a model row shows.
enum class ModelRowStatus { ready, progress, spinner, loadButton, failed };
// The speech model offers "Laden" again while it loads (there is no spinner on its row).
ModelRowStatus speechRowStatus(SpeechModelService::State::Kind kind);
ModelRowStatus engineRowStatus(llmcore::ModelState::Kind kind);

// "Halte die rechte Alt-Taste gedrückt und sprich los – zum Beispiel: „…“"
std::string tryItInstruction(HotkeyChoice hotkey);
// "→ BEREIT · <badge>" (as typed; the caption line shows it in upper case), the live
// caption while recording, or, without a usable speech model, that it is missing.
std::string tryItCaption(bool recording, HotkeyChoice hotkey, bool speechModelMissing = false);
std::string tryItButtonTitle(bool recording);  // "Per Klick testen" / "Stoppen"

// The practice field's new text after a phase change, or nothing when the field keeps its
// text: only a result that was not pasted replaces it (a pasted one arrived in the field).
std::optional<std::string> practiceTextAfter(const DictationPhase& phase);

}  // namespace murvel::onboarding
