/*
 * Pins the functions that turn speech-model and engine states into percentages, times, row
 * controls and German titles. Most tests run a table of inputs through one or two functions and
 * print the row's input when a result differs. The checks are EXPECTs, so one wrong row does not
 * hide the rows after it. Nothing is shared between the tests except the process-wide numeric
 * locale, which one test changes and then puts back.
 */
#include "app/ui/models/speech_quality_texts.h"

#include <clocale>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace murvel::speechquality {
namespace {

using llmcore::ModelState;
using C = EngineRowAction::Control;
using E = LocalLLMEngineID;

// Both functions limit their input to 0…1 and take NaN as 0, but only the text is cut to whole
// percent: 0.425 reads "42 %" while the shown progress stays 0.425. Cutting rather than rounding
// keeps 0.999 at "99 %", so "100 %" cannot appear before the end.
TEST(SpeechQualityTexts, PercentIsCutAndNeverSeesANonFiniteValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double progress;
    const char* text;
    double shown;
  } cases[] = {
      {0.0, "0 %", 0.0},     {0.1, "10 %", 0.1},    {0.42, "42 %", 0.42}, {0.425, "42 %", 0.425},
      {0.999, "99 %", 0.999}, {1.0, "100 %", 1.0},  {1.7, "100 %", 1.0},  {-0.2, "0 %", 0.0},
      {nan, "0 %", 0.0},     {inf, "100 %", 1.0},   {-inf, "0 %", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentText(c.progress), c.text) << c.progress;
    EXPECT_DOUBLE_EQ(shownProgress(c.progress), c.shown) << c.progress;
  }
}

// Whole milliseconds are kept up to 999; from 1000 on the text has seconds with one rounded
// decimal. 1260 ms is 1.26 s and gives "1,3 S", 1234 ms gives "1,2 S".
TEST(SpeechQualityTexts, SampleTimesUseACommaWhateverTheLocale) {
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "0 MS"},       {812, "812 MS"},    {999, "999 MS"},      {1000, "1,0 S"},
      {1234, "1,2 S"},   {1260, "1,3 S"},    {60000, "60,0 S"},    {123456, "123,5 S"},
  };
  // A German numeric locale must not turn the point into a comma before the rule does.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string its earlier result
  // points to.
  std::string saved = before ? before : "C";
  for (const char* locale : {"C", "de_DE.UTF-8", "de_DE"}) {
    // A refused locale returns null and changes nothing. "C" exists everywhere, so the table runs
    // at least once.
    if (!std::setlocale(LC_NUMERIC, locale)) continue;  // not installed here
    for (const auto& c : cases) EXPECT_EQ(sampleTimeText(c.ms), c.text) << c.ms << " " << locale;
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// Idle and missing share the load button: in both the next step is the same press.
TEST(SpeechQualityTexts, SpeechModelControlByState) {
  using K = SpeechModelService::State::Kind;
  struct Case {
    K kind;
    SpeechControl control;
  } cases[] = {
      {K::downloading, SpeechControl::progress}, {K::ready, SpeechControl::ready},
      {K::loading, SpeechControl::busy},         {K::idle, SpeechControl::loadButton},
      {K::missing, SpeechControl::loadButton},   {K::failed, SpeechControl::failed},
  };
  for (const auto& c : cases) EXPECT_EQ(speechControl(c.kind), c.control) << static_cast<int>(c.kind);
}

TEST(SpeechQualityTexts, EngineRowActionTable) {
  struct Case {
    const char* name;
    E engine;
    ModelState state;
    bool selected;
    EngineRowAction want;
  };
  // Flags not passed are off, and retry keeps the default of EngineRowAction.
  auto act = [](C control, bool primary, bool eject = false, bool trash = false, double progress = 0,
                std::string text = {}, std::string message = {}) {
    EngineRowAction a;
    a.control = control;
    a.primary = primary;
    a.eject = eject;
    a.trash = trash;
    a.progress = progress;
    a.progressText = std::move(text);
    a.message = std::move(message);
    return a;
  };
  auto retried = [](EngineRowAction a) {
    a.retry = true;
    return a;
  };
  // Primary equals selected in every row. Eject comes with ready hub models, trash with downloaded
  // ones that are not loaded; ready system and clean-up engines get neither.
  const Case cases[] = {
      {"hub model not downloaded, selected", E::mlxGemma3_4B, ModelState::notDownloaded(), true, act(C::load, true)},
      {"hub model not downloaded, other", E::mlxQwen3_1_7B, ModelState::notDownloaded(), false, act(C::load, false)},
      {"downloaded, selected", E::mlxGemma3_1B, ModelState::downloadedNotLoaded(), true,
       act(C::activate, true, false, true)},
      {"downloaded, other", E::mlxQwen3_4B, ModelState::downloadedNotLoaded(), false,
       act(C::activate, false, false, true)},
      {"ready hub model", E::mlxGemma3_4B, ModelState::ready(1200), true, act(C::ready, true, true)},
      {"ready hub model, other", E::mlxQwen25_3B, ModelState::ready(5), false, act(C::ready, false, true)},
      {"ready system engine", E::appleIntelligence, ModelState::ready(0), true, act(C::ready, true)},
      {"ready clean-up only", E::fastCleanOnly, ModelState::ready(0), false, act(C::ready, false)},
      {"downloading", E::mlxGemma3_4B, ModelState::downloading(0.425), true,
       act(C::progress, true, false, false, 0.425, "42 %")},
      {"downloading, not a number", E::mlxGemma3_4B, ModelState::downloading(std::numeric_limits<double>::quiet_NaN()),
       false, act(C::progress, false, false, false, 0, "0 %")},
      {"loading", E::mlxQwen3_1_7B, ModelState::loading(), true, act(C::busy, true)},
      {"failed", E::mlxQwen3_1_7B, ModelState::failed("Kein Speicher"), false,
       retried(act(C::failed, false, false, false, 0, {}, "Kein Speicher"))},
      {"system engine unavailable", E::appleIntelligence, ModelState::failed("Nicht verfügbar"), true,
       act(C::failed, true, false, false, 0, {}, "Nicht verfügbar")},
  };
  // Whole actions are compared, so a stray flag fails too. The NaN row expects progress 0, since a
  // NaN that got through would equal nothing.
  for (const auto& c : cases) EXPECT_EQ(engineRowAction(c.engine, c.state, c.selected), c.want) << c.name;

  EXPECT_EQ(act(C::load, true).buttonTitle(), "Laden");
  EXPECT_EQ(act(C::activate, false).buttonTitle(), "Aktivieren");
  EXPECT_EQ(act(C::ready, true).buttonTitle(), "");
  // A failed hub model offers its retry; the system engine has nothing to retry.
  EXPECT_EQ(retried(act(C::failed, false)).buttonTitle(), "Erneut versuchen");
  // For a failed row the title hangs on retry, not on the control alone.
  EXPECT_EQ(act(C::failed, true).buttonTitle(), "");
}

TEST(SpeechQualityTexts, FurtherEnginesAndDisclosure) {
  EXPECT_EQ(primaryEngines(), (std::vector<E>{E::mlxGemma3_4B, E::mlxQwen3_1_7B, E::fastCleanOnly}));
  // Walks all cases, so an engine added later is expected to be offered unless this line changes.
  for (E e : allCases<E>()) EXPECT_EQ(isOfferedEngine(e), e != E::appleIntelligence) << rawValue(e);
  // The order counts in both lists. Together they hold the six offered engines, none of them
  // twice.
  EXPECT_EQ(furtherEngines(), (std::vector<E>{E::mlxGemma3_1B, E::mlxQwen3_4B, E::mlxQwen25_3B}));
  struct Case {
    bool open;
    E active;
    bool visible;
  } cases[] = {
      {false, E::mlxGemma3_4B, false}, {false, E::fastCleanOnly, false}, {true, E::mlxGemma3_4B, true},
      {false, E::mlxQwen3_4B, true},   {false, E::mlxGemma3_1B, true},   {false, E::mlxQwen25_3B, true},
  };
  // An active engine from the further list opens the section even when it was left closed;
  // otherwise the selected row would be hidden. A primary engine such as mlxGemma3_4B leaves it
  // closed.
  for (const auto& c : cases)
    EXPECT_EQ(furtherEnginesVisible(c.open, c.active), c.visible) << c.open << " " << rawValue(c.active);
  EXPECT_EQ(moreOptionsTitle(false), "Weitere Optionen");
  EXPECT_EQ(moreOptionsTitle(true), "Weitere Optionen ausblenden");
  EXPECT_EQ(moreOptionsSymbol(false), "chevron.right");
  EXPECT_EQ(moreOptionsSymbol(true), "chevron.down");
  EXPECT_EQ(benchmarkButtonTitle(false), "Test starten");
  EXPECT_EQ(benchmarkButtonTitle(true), "Läuft …");
}

}  // namespace
}  // namespace murvel::speechquality
