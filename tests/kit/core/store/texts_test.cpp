#include <memory>

#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "kit/core/foundation/format.h"
#include "kit/core/foundation/l10n.h"
#include "kit/core/store/funk_line.h"
#include "kit/core/store/history_query.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

TimePoint at(const char* iso) { return *murvel::parseIsoDate(iso); }

Dictation made(const char* text, TimePoint when, std::optional<std::string> app = std::nullopt,
               DictationOrigin origin = DictationOrigin::app) {
  return Dictation(Uuid::random(), text, std::nullopt, std::nullopt, Goal::insert, when, std::move(app), 0, origin,
                   std::nullopt);
}

class TextsTest : public ::testing::Test {
protected:
  void SetUp() override {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
    UErrorCode s = U_ZERO_ERROR;
    calendar_ = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("Europe/Berlin"), s);
  }
  std::unique_ptr<icu::Calendar> calendar_;
  L10n::TaskLanguage german_{"de"};
  TimePoint now_ = at("2026-03-10T12:00:00Z");
};

TEST_F(TextsTest, PlacesAndTargets) {
  Dictation keyboard = made("a", now_, "", DictationOrigin::keyboard);
  Dictation app = made("b", now_);
  EXPECT_EQ(HistoryQuery::place(keyboard), "Tastatur");
  EXPECT_EQ(HistoryQuery::place(app), "In Murvel");
  EXPECT_EQ(HistoryQuery::places({made("x", now_, "Kate"), made("y", now_, "Kate")}), std::vector<std::string>{});
  EXPECT_EQ(HistoryQuery::places({keyboard, app}).size(), 2u);
  keyboard.copied = true;
  EXPECT_EQ(HistoryQuery::target(keyboard), "Tastatur");
  app.copied = true;
  EXPECT_EQ(HistoryQuery::target(app), "Kopiert");
  app.copied = false;
  EXPECT_EQ(HistoryQuery::target(app), "Einfügen");
}

TEST_F(TextsTest, PlacesOrderByCountThenRecency) {
  std::vector<Dictation> list;
  for (int i = 0; i < 3; ++i) list.push_back(made("a", now_ - 10h, "Alt"));
  for (int i = 0; i < 3; ++i) list.push_back(made("b", now_ - 1h, "Neu"));
  EXPECT_EQ(HistoryQuery::places(list), (std::vector<std::string>{"Neu", "Alt"}));
  for (int i = 0; i < 4; ++i) list.push_back(made("c", now_ - 100h, "Viel"));
  EXPECT_EQ(HistoryQuery::places(list), (std::vector<std::string>{"Viel", "Neu", "Alt"}));
}

TEST_F(TextsTest, SearchIgnoresCaseAndDiacritics) {
  Dictation d = made("Wir fahren Über Land", now_);
  d.original = "wir fahren heute über land";
  struct Case {
    const char* query;
    bool found;
  };
  const Case cases[] = {{" \n ", true}, {"uber", true},  {"ÜBER LAND", true}, {"heute", true},
                        {" land ", true}, {"fahren  über", false}, {"Kate", false}};
  for (const Case& c : cases) EXPECT_EQ(HistoryQuery::matches(d, std::nullopt, c.query), c.found) << c.query;
  EXPECT_FALSE(HistoryQuery::matches(d, std::string("Kate"), ""));
}

TEST_F(TextsTest, DaySections) {
  Dictation late = made("spät", at("2026-03-09T22:59:00Z"));   // 23:59 in Berlin
  Dictation early = made("früh", at("2026-03-09T23:01:00Z"));  // 00:01 next day
  Dictation same = made("auch früh", at("2026-03-09T23:01:00Z"));
  auto sections = HistoryQuery::sections({late, early, same}, std::nullopt, "", *calendar_);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].items.size(), 2u);
  EXPECT_EQ(sections[0].items[0].text, "früh");  // equal times keep their order
  EXPECT_EQ(sections[0].day, at("2026-03-09T23:00:00Z"));
  EXPECT_EQ(sections[1].items[0].text, "spät");
  EXPECT_TRUE(HistoryQuery::sections({late}, std::string("Nirgends"), "", *calendar_).empty());
}

TEST_F(TextsTest, RecordingStatusAndDurations) {
  EXPECT_EQ(FunkLine::recordingStatus(false, 75, true).text, "Aufnahme 1:15");
  EXPECT_EQ(FunkLine::recordingStatus(false, 75, false).accessibilityLabel,
            "Aufnahme läuft seit 1 Minuten und 15 Sekunden");
  EXPECT_EQ(FunkLine::recordingStatus(false, 120, false).accessibilityLabel, "Aufnahme läuft seit 2 Minuten");
  EXPECT_EQ(FunkLine::recordingStatus(false, 0, false).accessibilityLabel, "Aufnahme läuft seit 0 Sekunden");
  EXPECT_EQ(FunkLine::recordingStatus(true, 61, true).text, "Unterbrochen 1:01");
  EXPECT_EQ(FunkLine::recordingStatus(true, 61, false).accessibilityLabel, "Pausiert nach 1 Minuten und 1 Sekunden");
  const std::pair<std::int64_t, const char*> spoken[] = {
      {-5, "0 Sekunden"}, {59, "59 Sekunden"}, {60, "1 Minuten"}, {61, "1 Minuten und 1 Sekunden"}};
  for (auto [s, text] : spoken) EXPECT_EQ(Format::spokenDuration(s), text) << s;
  L10n::TaskLanguage english("en");
  EXPECT_EQ(FunkLine::recordingStatus(false, 5, false).accessibilityLabel, "Recording for 5 seconds");
}

TEST_F(TextsTest, TargetAndMetaLines) {
  FunkLine bare = FunkLine::target("Kate", std::nullopt, std::nullopt);
  EXPECT_EQ(bare.text, "\u2192\u00A0Kate");
  EXPECT_EQ(bare.accessibilityLabel, "Ziel: Kate");
  FunkLine full = FunkLine::target("Kate", std::string("Arbeit"), std::string("Klar"));
  EXPECT_EQ(full.text, "\u2192\u00A0Kate\u00A0\u00B7 Arbeit\u00A0\u00B7 Klar");
  EXPECT_EQ(full.accessibilityLabel, "Ziel: Kate, Profil Arbeit, Ton klar");

  TimePoint t = at("2026-03-10T08:05:00Z");  // 09:05 in Berlin
  EXPECT_EQ(FunkLine::clockTime(t), "09:05");
  EXPECT_EQ(FunkLine::timeAccessibility(t), "um 09:05");
  FunkLine meta = FunkLine::historyMeta(t, "Kate", "in Kate", std::string("Klar"), 59.9, true);
  EXPECT_EQ(meta.text, "09:05 \u2192\u00A0Kate\u00A0\u00B7 Klar\u00A0\u00B7 0:59\u00A0\u00B7 Unbearbeitet");
  EXPECT_EQ(meta.accessibilityLabel, "um 09:05, in Kate, Ton klar, 59 Sekunden, nicht überarbeitet");
  EXPECT_EQ(FunkLine::historyMeta(t, "Kate", "in Kate", std::nullopt, 0.9, false).text, "09:05 \u2192\u00A0Kate");
  // A damaged stored duration saturates instead of wrapping into a negative clock.
  EXPECT_EQ(FunkLine::historyMeta(t, "Kate", "in Kate", std::nullopt, 1e300, false).text,
            "09:05 \u2192\u00A0Kate\u00A0\u00B7 153722867280912930:07");
  EXPECT_EQ(FunkLine::metaVariants(t, "Kate", "in Kate", std::string("Klar"), 30, false).size(), 3u);
  EXPECT_EQ(FunkLine::metaVariants(t, "Kate", "in Kate", std::nullopt, 30, false).size(), 2u);
  EXPECT_EQ(FunkLine::metaVariants(t, "Kate", "in Kate", std::nullopt, 0, false).size(), 1u);
  FunkLine last = FunkLine::lastDictation(t, "Kate", "in Kate");
  EXPECT_EQ(last.accessibilityLabel, "Letztes Diktat, um 09:05, in Kate");
}

TEST_F(TextsTest, WordCountsAndDays) {
  const std::pair<const char*, std::int64_t> cases[] = {{"", 0}, {"  \n", 0}, {"eins - zwei", 2}, {"Hallo!", 1}, {"a\tb c", 3}};
  for (auto [t, n] : cases) EXPECT_EQ(FunkLine::wordCount(t), n) << t;
  FunkLine empty = FunkLine::day("Heute", std::vector<Dictation>{});
  EXPECT_EQ(empty.text, "Heute\u00A0\u00B7 0 Texte\u00A0\u00B7 0 Wörter");
  EXPECT_EQ(empty.accessibilityLabel, "Heute, 0 Texte, 0 Wörter");
  EXPECT_EQ(FunkLine::day("Heute", {made("zwei Worte", now_), made("drei - kleine Worte", now_)}).text,
            "Heute\u00A0\u00B7 2 Texte\u00A0\u00B7 5 Wörter");
}

TEST_F(TextsTest, SpokenPlacesAndTargets) {
  Dictation kb = made("x", now_, "", DictationOrigin::keyboard);
  EXPECT_EQ(HistoryQuery::placeAccessibility(kb), "über die Tastatur");
  kb.sourceAppName = "Kate";
  EXPECT_EQ(HistoryQuery::placeAccessibility(kb), "in Kate");
  Dictation app = made("x", now_);
  app.goal = Goal::assistant;
  EXPECT_EQ(HistoryQuery::targetAccessibility(app), "Ziel Assistent");
  app.copied = true;
  EXPECT_EQ(HistoryQuery::targetAccessibility(app), "in die Zwischenablage kopiert");
  EXPECT_EQ(HistoryQuery::placeAccessibility(app), "in Murvel");
}

}  // namespace
}  // namespace quorvin
