/*
 * Checks how durations, relative times and calendar days become text. The fixture fixes the time
 * zone to Berlin and the task language to German, while the locale is passed per call, so results
 * don't depend on the machine. Most day tests use instants close to midnight in Berlin, where the
 * UTC date and the local date differ.
 */
#include <memory>

#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "base/iso_date.h"
#include "kit/core/foundation/format.h"
#include "kit/core/foundation/l10n.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

// Dereferences the parse result directly, so the argument must be a valid ISO date.
murvel::TimePoint at(const char* iso) { return *murvel::parseIsoDate(iso); }

class FormatTest : public ::testing::Test {
protected:
  void SetUp() override {
    // ICU takes ownership of the zone passed here. The default matters for calls such as
    // Format::time, which receive no calendar to read a zone from.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
    UErrorCode s = U_ZERO_ERROR;
    calendar_ = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("Europe/Berlin"), s);
  }
  std::unique_ptr<icu::Calendar> calendar_;
  icu::Locale de_{"de"};
  icu::Locale en_{"en"};
  // Selects German for texts looked up during the test, independent of the locale argument.
  L10n::TaskLanguage german_{"de"};
};

TEST_F(FormatTest, Clock) {
  // Fractions are cut, not rounded (59.9 gives 0:59), negatives become zero, and minutes don't
  // carry into hours: 3725 s is 62 * 60 + 5. The huge value stops at the largest 64-bit integer,
  // 9223372036854775807, which is 153722867280912930 minutes and 7 seconds.
  const std::pair<double, const char*> cases[] = {{0, "0:00"},  {59.9, "0:59"}, {60, "1:00"},
                                                  {-5, "0:00"}, {3725, "62:05"}, {0.99, "0:00"},
                                                  {1e300, "153722867280912930:07"}};  // saturates
  for (auto [s, text] : cases) EXPECT_EQ(Format::clock(s), text) << s;
}

TEST_F(FormatTest, PausedAccessibilityPicksTheKey) {
  // Three templates are in play: seconds alone below 60, minutes alone when no seconds remain,
  // otherwise both. So 60 and 3600 omit the seconds, and 61 names 1 and 1.
  EXPECT_EQ(Format::pausedAccessibility(59), "Pausiert nach 59 Sekunden");
  EXPECT_EQ(Format::pausedAccessibility(60), "Pausiert nach 1 Minuten");
  EXPECT_EQ(Format::pausedAccessibility(61), "Pausiert nach 1 Minuten und 1 Sekunden");
  EXPECT_EQ(Format::pausedAccessibility(3600), "Pausiert nach 60 Minuten");
  EXPECT_EQ(Format::pausedAccessibility(-3), "Pausiert nach 0 Sekunden");
  EXPECT_EQ(Format::limitWarning(10), "Noch 10 Sekunden bis zum Aufnahmelimit");
}

TEST_F(FormatTest, RelativeJustNowAndBeyond) {
  auto now = at("2026-03-10T12:00:00Z");
  EXPECT_EQ(Format::relative(now - 59s, now, de_), "gerade eben");
  // A time in the future reads as just now as well, not as a negative age.
  EXPECT_EQ(Format::relative(now + 1h, now, de_), "gerade eben");
  std::string minute = Format::relative(now - 60s, now, en_);
  EXPECT_NE(minute, "gerade eben");
  EXPECT_NE(minute.find('1'), std::string::npos) << minute;
  EXPECT_NE(minute.find("ago"), std::string::npos) << minute;
  // A named form where the language has one.
  EXPECT_EQ(Format::relative(now - 24h, now, en_), "yesterday");
  EXPECT_EQ(Format::relative(now - 24h, now, de_), "gestern");
}

TEST_F(FormatTest, DaysUntil) {
  auto now = at("2026-03-10T22:59:00Z");  // 23:59 in Berlin
  // Local calendar days are counted, not spans of 24 hours: 30 seconds later is still 10 March,
  // two minutes later is 11 March and gives 1. Past days give 0, not a negative count.
  EXPECT_EQ(Format::daysUntil(now + 30s, now, *calendar_), 0);
  EXPECT_EQ(Format::daysUntil(now + 2min, now, *calendar_), 1);
  EXPECT_EQ(Format::daysUntil(now - 48h, now, *calendar_), 0);
  EXPECT_EQ(Format::daysUntil(now + 72h, now, *calendar_), 3);
}

TEST_F(FormatTest, DayTextsAroundMidnightAndYears) {
  auto now = at("2026-03-10T23:01:00Z");     // 00:01 on 11 March in Berlin
  auto before = at("2026-03-10T22:58:00Z");  // 23:58 on 10 March
  // Three minutes separate the two instants, but midnight lies between them, so the earlier one is
  // yesterday.
  EXPECT_EQ(Format::dayAndTime(before, now, *calendar_, de_), "Gestern, " + Format::time(before, de_));
  EXPECT_EQ(Format::dayHeading(before, now, *calendar_, de_), "Gestern");
  EXPECT_EQ(Format::dayHeading(now, now, *calendar_, de_), "Heute");
  EXPECT_EQ(Format::time(before, de_), "23:58");

  auto lastYear = at("2025-07-04T10:00:00Z");
  // The short form leaves the year out even for another year, while the heading and the day-month
  // form add it.
  std::string short_ = Format::dayAndTime(lastYear, now, *calendar_, de_);
  EXPECT_EQ(short_.find("2025"), std::string::npos) << short_;
  EXPECT_NE(short_.find("Juli"), std::string::npos) << short_;  // abbreviated month of "Juli" is "Juli"
  std::string heading = Format::dayHeading(lastYear, now, *calendar_, de_);
  EXPECT_NE(heading.find("2025"), std::string::npos) << heading;
  EXPECT_NE(heading.find("Freitag"), std::string::npos) << heading;
  EXPECT_NE(Format::dayMonth(lastYear, now, *calendar_, de_).find("2025"), std::string::npos);

  auto thisYear = at("2026-02-02T10:00:00Z");
  // Within the current year the same two forms drop the year again.
  std::string month = Format::dayMonth(thisYear, now, *calendar_, en_);
  EXPECT_EQ(month.find("2026"), std::string::npos) << month;
  EXPECT_NE(month.find("February"), std::string::npos) << month;
  EXPECT_EQ(Format::dayHeading(thisYear, now, *calendar_, en_).find("2026"), std::string::npos);
  EXPECT_NE(Format::dayAndTime(thisYear, now, *calendar_, en_).find("Feb"), std::string::npos);
}

}  // namespace
}  // namespace quorvin
