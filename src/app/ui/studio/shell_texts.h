// The texts of the studio sidebar, the tray panel and the problem report that follow the
// state: plain functions, so that tests can run them as tables.
#pragma once

#include <optional>
#include <string>

#include "app/services/dictation_phase.h"
#include "app/services/speech_services.h"
#include "core/workspace/settings_enums.h"

namespace murvel {

using SpeechStatus = SpeechServices::SpeechStatus;

// A progress from 0 to 1 as a whole percentage, cut toward zero (0.999 gives 99). A
// value that is not a number gives 0; the result stays within 0 to 100.
int wholePercent(double progress);

// The sidebar's readiness line; none while the speech model is ready.
std::optional<std::string> readinessMono(SpeechStatus status, double progress);

// The tray panel's warning: the first of the missing microphone, the missing
// accessibility and the speech model's trouble; none when nothing is wrong.
std::optional<std::string> attentionMessage(bool microphoneAuthorized, bool accessibilityAuthorized,
                                            SpeechStatus status, double progress);

// The dictation pill's caption: "LIVE · STOPPEN" while recording, else the hotkey's
// badge and " · HALTEN".
std::string pillText(const DictationPhase& phase, HotkeyChoice hotkey);

// The session notice over the studio's page (why hotkey and paste cannot work here): none
// without one, for an empty one and in the screenshot mode's pictures.
std::optional<std::string> shownSessionNotice(const std::optional<std::string>& notice, bool showcase);

// The problem report's variant texts.
struct ReportVariant {
  std::string caption;
  bool captionIsRed = false;
  std::string title;
  std::string mailSubject;
};
ReportVariant reportVariant(bool crashFollowUp);

}  // namespace murvel
