/*
 * Chooses the short texts of the app shell: speech readiness, the one message that needs
 * attention, the dictation pill, the report variant and the session notice. All functions are free
 * of state and depend only on their arguments. An empty optional means that nothing is to be
 * shown. Both download texts take their number from wholePercent(), so they agree for the same
 * progress.
 */
#include "app/ui/studio/shell_texts.h"

#include <cmath>

namespace murvel {

int wholePercent(double progress) {
  // Finiteness is tested first, so NaN and even positive infinity give 0 and never reach the cast.
  if (!std::isfinite(progress) || progress <= 0) return 0;
  if (progress >= 1) return 100;
  // Cutting off instead of rounding keeps 100 for a finished download: 0.999 gives 99.
  return static_cast<int>(std::trunc(progress * 100));
}

std::optional<std::string> readinessMono(SpeechStatus status, double progress) {
  switch (status) {
    case SpeechStatus::idle: return "STARTET …";
    case SpeechStatus::loading: return "LÄDT …";
    case SpeechStatus::missing: return "SPRACHPAKET FEHLT";
    case SpeechStatus::downloading: return "LÄDT " + std::to_string(wholePercent(progress)) + " %";
    case SpeechStatus::failed: return "FEHLER";
    case SpeechStatus::ready: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> attentionMessage(bool microphoneAuthorized, bool accessibilityAuthorized,
                                            SpeechStatus status, double progress) {
  // The order is the priority, as only one message is returned. With both permissions missing, the
  // microphone is named first, and the speech status counts only once both are granted.
  if (!microphoneAuthorized) return "Mikrofon-Freigabe fehlt";
  if (!accessibilityAuthorized) return "Bedienungshilfe-Freigabe fehlt";
  switch (status) {
    case SpeechStatus::downloading: return "Sprachpaket lädt (" + std::to_string(wholePercent(progress)) + " %)";
    case SpeechStatus::loading: return "Sprachpaket startet …";
    case SpeechStatus::missing: return "Sprachpaket noch nicht geladen";
    case SpeechStatus::failed: return "Sprachpaket konnte nicht geladen werden";
    // Idle needs no attention here, although readinessMono() does show a text for it.
    case SpeechStatus::ready:
    case SpeechStatus::idle: return std::nullopt;
  }
  return std::nullopt;
}

std::string pillText(const DictationPhase& phase, HotkeyChoice hotkey) {
  // A running recording hides the hotkey badge, whatever the hotkey is.
  if (phase.isRecording()) return "LIVE · STOPPEN";
  return std::string(badge(hotkey)) + " · HALTEN";
}

ReportVariant reportVariant(bool crashFollowUp) {
  if (crashFollowUp)
    return {"UNERWARTET BEENDET", true, "Murvel wurde unerwartet beendet.", "Murvel Linux · Absturzbericht"};
  return {"HILFE & SUPPORT", false, "Problem melden", "Murvel Linux · Problem melden"};
}

std::optional<std::string> shownSessionNotice(const std::optional<std::string>& notice, bool showcase) {
  // An empty notice counts as none, and showcase mode suppresses even a filled one. The presence
  // test must stand before the dereference.
  if (showcase || !notice || notice->empty()) return std::nullopt;
  return notice;
}

}  // namespace murvel
