// The rules of the speech-quality page that turn service states into what a row shows:
// the speech model's control, each text engine's action, the progress and time texts.
// Plain functions, so that every case is tested as a table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/llm_core/model_state.h"
#include "app/services/speech_model_service.h"
#include "core/workspace/engine_catalogue.h"

namespace murvel::speechquality {

// A progress value a bar can show: within 0 and 1; not a number counts as 0.
double shownProgress(double progress);
// The whole percentage with the fraction cut off, a space and "%" ("42 %").
std::string percentText(double progress);
// A sample's time: above 999 ms seconds with one decimal and a comma ("1,2 S"), else
// "<ms> MS". Independent of the process locale.
std::string sampleTimeText(std::int64_t ms);

// The button beside a failed download's message, and the one beside a running download.
inline constexpr const char* kRetryTitle = "Erneut versuchen";
inline constexpr const char* kCancelTitle = "Abbrechen";

// A failed download or load shows its whole message with a retry; a running download a cancel.
enum class SpeechControl { progress, ready, busy, loadButton, failed };
SpeechControl speechControl(SpeechModelService::State::Kind kind);

// What the right-hand side of an engine row shows.
struct EngineRowAction {
  enum class Control { progress, ready, failed, load, activate, busy };
  Control control = Control::load;
  bool eject = false;  // "Speicher freigeben": ready hub models only
  bool trash = false;  // downloaded hub models that are not loaded
  bool primary = false;  // "Laden" / "Aktivieren" follow the active engine
  bool retry = false;    // a failed hub model: "Erneut versuchen"
  double progress = 0;
  std::string progressText;
  std::string message;  // failed only
  std::string buttonTitle() const;  // "Laden", "Aktivieren", "Erneut versuchen", else empty
  bool operator==(const EngineRowAction&) const = default;
};
EngineRowAction engineRowAction(LocalLLMEngineID engine, const llmcore::ModelState& state, bool isSelected);

// The system's own language model never exists on Linux: its identifier stays readable
// from settings files (refinement then cleans up without a model), but no row offers it
// and the page never chooses it.
const std::vector<LocalLLMEngineID>& primaryEngines();
const std::vector<LocalLLMEngineID>& furtherEngines();
// Listed by one of the two lists above.
bool isOfferedEngine(LocalLLMEngineID engine);
// The further engines show while unfolded or while one of them is the active engine.
bool furtherEnginesVisible(bool showMoreOptions, LocalLLMEngineID activeEngine);
std::string moreOptionsTitle(bool showMoreOptions);   // "Weitere Optionen" / "… ausblenden"
std::string moreOptionsSymbol(bool showMoreOptions);  // "chevron.right" / "chevron.down"
std::string benchmarkButtonTitle(bool isBenchmarking);  // "Test starten" / "Läuft …"

}  // namespace murvel::speechquality
