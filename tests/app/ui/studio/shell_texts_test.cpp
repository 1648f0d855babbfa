/*
 * Checks the short German texts around the studio's pages: readiness line, tray warning, dictation
 * pill, report sheet and session notice. Each comes from a free function that maps a state to a
 * text, so the tests need neither a window nor services. An optional result without a value means
 * that nothing is to be shown, which is kept apart from an empty string. The percent rule is
 * tested on its own first and turns up again in the download texts.
 */
#include "app/ui/studio/shell_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace murvel {
namespace {

using S = SpeechStatus;

TEST(ShellTexts, WholePercentCutsTowardZeroAndStaysInRange) {
  // 0.456 must give 45, where rounding would give 46, so 100 is not shown before the download is
  // complete: 0.999 stays at 99. Values outside the range are clamped, 1.7 to 100 and -0.2 to 0.
  // NaN and infinity both give 0; converting them straight to int would be undefined.
  const std::pair<double, int> cases[] = {{0.0, 0},   {0.425, 42}, {0.456, 45}, {0.999, 99},
                                          {1.0, 100}, {1.7, 100},  {-0.2, 0},   {std::nan(""), 0},
                                          {std::numeric_limits<double>::infinity(), 0}};
  for (auto [progress, percent] : cases) EXPECT_EQ(wholePercent(progress), percent) << progress;
}

TEST(ShellTexts, ReadinessLineBySpeechState) {
  struct Case {
    S status;
    double progress;
    std::optional<std::string> text;
  };
  // Progress matters only while downloading, where 0.425 reads as 42 %. Ready is the one state
  // without a line.
  const Case cases[] = {
      {S::idle, 0, "STARTET …"},         {S::loading, 0, "LÄDT …"},
      {S::missing, 0, "SPRACHPAKET FEHLT"}, {S::downloading, 0.425, "LÄDT 42 %"},
      {S::downloading, 1.0, "LÄDT 100 %"},  {S::failed, 0, "FEHLER"},
      {S::ready, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readinessMono(c.status, c.progress), c.text);
}

TEST(ShellTexts, TrayWarningTakesTheFirstRuleThatMatches) {
  struct Case {
    bool mic, access;
    S status;
    double progress;
    std::optional<std::string> text;
  };
  // The order is microphone, then access, then speech. In the first row all three are wrong and
  // only the microphone is named; the second grants it and access comes up. Idle gives no warning
  // here, although the readiness line has a text for it.
  const Case cases[] = {
      {false, false, S::failed, 0, "Mikrofon-Freigabe fehlt"},
      {true, false, S::failed, 0, "Bedienungshilfe-Freigabe fehlt"},
      {true, true, S::downloading, 0.999, "Sprachpaket lädt (99 %)"},
      {true, true, S::downloading, 1.0, "Sprachpaket lädt (100 %)"},
      {true, true, S::loading, 0, "Sprachpaket startet …"},
      {true, true, S::missing, 0, "Sprachpaket noch nicht geladen"},
      {true, true, S::failed, 0, "Sprachpaket konnte nicht geladen werden"},
      {true, true, S::ready, 0, std::nullopt},
      {true, true, S::idle, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(attentionMessage(c.mic, c.access, c.status, c.progress), c.text);
}

TEST(ShellTexts, PillTextByPhaseAndHotkey) {
  // While recording, the pill offers to stop, whether hands-free or held and whichever hotkey is
  // set.
  EXPECT_EQ(pillText(DictationPhase::recording(false), HotkeyChoice::rightOption), "LIVE · STOPPEN");
  EXPECT_EQ(pillText(DictationPhase::recording(true), HotkeyChoice::fnKey), "LIVE · STOPPEN");
  const DictationPhase others[] = {DictationPhase::idle(), DictationPhase::transcribing(),
                                   DictationPhase::refining("Kompakt"), DictationPhase::done("x", 1, true),
                                   DictationPhase::learnSuggestion("a", "b"), DictationPhase::error("e")};
  for (const DictationPhase& p : others) {
    // The expected text is built with badge() itself, so this checks how the parts are joined and
    // that the hotkey is followed, not the badge's wording.
    EXPECT_EQ(pillText(p, HotkeyChoice::rightOption), std::string(badge(HotkeyChoice::rightOption)) + " · HALTEN");
    EXPECT_EQ(pillText(p, HotkeyChoice::fnKey), std::string(badge(HotkeyChoice::fnKey)) + " · HALTEN");
  }
}

TEST(ShellTexts, ReportVariants) {
  // The flag says whether the last run ended unexpectedly. It switches caption, colour, title and
  // mail subject together.
  const ReportVariant crash = reportVariant(true);
  EXPECT_EQ(crash.caption, "UNERWARTET BEENDET");
  EXPECT_TRUE(crash.captionIsRed);
  EXPECT_EQ(crash.title, "Murvel wurde unerwartet beendet.");
  EXPECT_EQ(crash.mailSubject, "Murvel Linux · Absturzbericht");
  const ReportVariant plain = reportVariant(false);
  EXPECT_EQ(plain.caption, "HILFE & SUPPORT");
  EXPECT_FALSE(plain.captionIsRed);
  EXPECT_EQ(plain.title, "Problem melden");
  EXPECT_EQ(plain.mailSubject, "Murvel Linux · Problem melden");
}

TEST(ShellTexts, SessionNoticeShownUnlessEmptyOrInTheShowcase) {
  const std::string why = "Wayland-Sitzung: Tastenkürzel brauchen eine X11-Sitzung.";
  struct Case {
    std::optional<std::string> notice;
    bool showcase;
    std::optional<std::string> shown;
  };
  // A notice passes through unchanged only if it has text and the showcase is off. An empty one
  // becomes no notice at all, so no blank line is shown.
  const Case cases[] = {
      {why, false, why},
      {why, true, std::nullopt},
      {std::string(), false, std::nullopt},
      {std::nullopt, false, std::nullopt},
      {std::nullopt, true, std::nullopt},
  };
  // The substitute text lets a failure message tell a missing notice from an empty one.
  for (const Case& c : cases)
    EXPECT_EQ(shownSessionNotice(c.notice, c.showcase), c.shown) << c.notice.value_or("(none)") << c.showcase;
}

}  // namespace
}  // namespace murvel
