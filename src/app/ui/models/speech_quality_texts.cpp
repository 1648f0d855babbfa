/*
 * Turns model states and the active engine into controls, flags and German texts for the page. A
 * row's action is built from the engine's state, with progress going through the same clamping as
 * the speech model's, and its button title is derived from the finished action. The two engine
 * lists are the single source for the rows, the check for offered engines and the rule that
 * unfolds the further ones.
 */
#include "app/ui/models/speech_quality_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace murvel::speechquality {

double shownProgress(double progress) {
  // std::clamp would let NaN through, since comparisons with it are false, and percentText would
  // then convert it to int, which is undefined.
  if (std::isnan(progress)) return 0;
  return std::clamp(progress, 0.0, 1.0);
}

std::string percentText(double progress) {
  // Cut, not rounded: 0.999 is still 99 %.
  const int whole = static_cast<int>(std::floor(shownProgress(progress) * 100.0));
  return std::to_string(whole) + " %";
}

std::string sampleTimeText(std::int64_t ms) {
  // 999 gives "999 MS", while 1000 gives "1,0 S" and 1234 gives "1,2 S".
  if (ms <= 999) return std::to_string(ms) + " MS";
  // to_chars never looks at the locale; it rounds like printf's "%.1f".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(ms) / 1000.0, std::chars_format::fixed, 1);
  std::string text(buf, ec == std::errc() ? end : buf);
  std::replace(text.begin(), text.end(), '.', ',');
  return text + " S";
}

SpeechControl speechControl(SpeechModelService::State::Kind kind) {
  using K = SpeechModelService::State::Kind;
  switch (kind) {
    case K::downloading: return SpeechControl::progress;
    case K::ready: return SpeechControl::ready;
    case K::loading: return SpeechControl::busy;
    case K::failed: return SpeechControl::failed;
    case K::idle:
    case K::missing: break;
  }
  // Idle and missing both end here, as does a value outside the enum.
  return SpeechControl::loadButton;
}

std::string EngineRowAction::buttonTitle() const {
  if (control == Control::load) return "Laden";
  if (control == Control::activate) return "Aktivieren";
  // A failure without retry falls through to the empty title, so only its message is left to show.
  if (control == Control::failed && retry) return kRetryTitle;
  return {};
}

EngineRowAction engineRowAction(LocalLLMEngineID engine, const llmcore::ModelState& state, bool isSelected) {
  using K = llmcore::ModelState::Kind;
  using C = EngineRowAction::Control;
  EngineRowAction a;
  // Set for each state, although only some controls have a button that uses it.
  a.primary = isSelected;
  switch (state.kind()) {
    case K::downloading:
      a.control = C::progress;
      a.progress = shownProgress(state.progress());
      // A progress of 0.427 becomes "42 %", while the bar keeps the exact fraction.
      a.progressText = percentText(state.progress());
      break;
    case K::ready:
      a.control = C::ready;
      // Eject, retry and trash each belong to one state and apply only to engines for which isMLX
      // holds.
      a.eject = isMLX(engine);
      break;
    case K::failed:
      a.control = C::failed;
      a.message = state.message();
      a.retry = isMLX(engine);
      break;
    case K::notDownloaded: a.control = C::load; break;
    case K::downloadedNotLoaded:
      a.control = C::activate;
      a.trash = isMLX(engine);
      break;
    case K::loading: a.control = C::busy; break;
  }
  return a;
}

const std::vector<LocalLLMEngineID>& primaryEngines() {
  // Built once on the first call, so the returned reference stays valid; the order here is the
  // order of the rows.
  static const std::vector<LocalLLMEngineID> list = {LocalLLMEngineID::mlxGemma3_4B, LocalLLMEngineID::mlxQwen3_1_7B,
                                                     LocalLLMEngineID::fastCleanOnly};
  return list;
}

const std::vector<LocalLLMEngineID>& furtherEngines() {
  static const std::vector<LocalLLMEngineID> list = {LocalLLMEngineID::mlxGemma3_1B, LocalLLMEngineID::mlxQwen3_4B,
                                                     LocalLLMEngineID::mlxQwen25_3B};
  return list;
}

bool isOfferedEngine(LocalLLMEngineID engine) {
  // Iterates over pointers because an initializer list cannot hold references, and copying the
  // vectors is avoided.
  for (const auto* list : {&primaryEngines(), &furtherEngines()})
    if (std::find(list->begin(), list->end(), engine) != list->end()) return true;
  return false;
}

bool furtherEnginesVisible(bool showMoreOptions, LocalLLMEngineID activeEngine) {
  const auto& further = furtherEngines();
  // With mlxQwen3_4B active the list shows even when folded, so the selected row stays visible.
  return showMoreOptions || std::find(further.begin(), further.end(), activeEngine) != further.end();
}

std::string moreOptionsTitle(bool showMoreOptions) {
  return showMoreOptions ? "Weitere Optionen ausblenden" : "Weitere Optionen";
}

std::string moreOptionsSymbol(bool showMoreOptions) { return showMoreOptions ? "chevron.down" : "chevron.right"; }

std::string benchmarkButtonTitle(bool isBenchmarking) { return isBenchmarking ? "Läuft …" : "Test starten"; }

}  // namespace murvel::speechquality
