#include <gtest/gtest.h>

#include "german_test_support.h"
#include "kit/core/german/german_dates.h"

namespace quorvin::GermanDates {
namespace {

using testing::at;
using testing::berlin;
using testing::now;

std::vector<std::string> rangeTexts(const std::string& text, const Found& f) {
  std::vector<std::string> out;
  for (const TextRange& r : f.ranges) out.push_back(text.substr(r.start, r.length()));
  return out;
}

struct DayCase {
  const char* text;
  std::optional<TimePoint> day;  // none: nothing found
};

TEST(GermanDatesFind, Days) {
  DayCase cases[] = {
      {"heute", at(2024, 1, 10)},
      {"Morgen", at(2024, 1, 11)},
      {"übermorgen", at(2024, 1, 12)},
      {"guten Morgen", std::nullopt},
      {"am Morgen", std::nullopt},
      {"Montag", at(2024, 1, 15)},
      {"Mittwoch", at(2024, 1, 17)},
      {"nächsten Freitag", at(2024, 1, 19)},
      {"diesen Freitag", at(2024, 1, 12)},
      {"kommenden Freitag", at(2024, 1, 12)},
      {"nächsten Montag", at(2024, 1, 15)},
      {"am Sonnabend", at(2024, 1, 13)},
      {"seit Montag", std::nullopt},
      {"wegen Montag", std::nullopt},
      {"am 3. Mai", at(2024, 5, 3)},
      {"den 3.5.", at(2024, 5, 3)},
      {"am 3.1.", at(2025, 1, 3)},
      {"3.1.24", at(2024, 1, 3)},
      {"am dritten März 2025", at(2025, 3, 3)},
      {"31.04.", std::nullopt},
      {"31. April", std::nullopt},
      {"29.2.", at(2024, 2, 29)},
      {"29.2.2023", std::nullopt},
      {"12.05", at(2024, 5, 12)},
      {"Montag, den 3. Mai", at(2024, 5, 3)},
      {"in 3 Tagen", at(2024, 1, 13)},
      {"in einem Tag", std::nullopt},
      {"in einer Woche", at(2024, 1, 17)},
      {"in 1 Woche", at(2024, 1, 17)},
      {"in zwei Wochen", std::nullopt},
      {"morgen früh", at(2024, 1, 11)},
      // Far beyond the range of instants: ignored, never wrapped.
      {"in 999999999999 Tagen", std::nullopt},
      {"in 100000 Tagen", std::nullopt},
      {"am 3.5.99999", std::nullopt},
      {"", std::nullopt},
      {" , ,", std::nullopt},
  };
  for (const DayCase& c : cases) {
    auto f = find(c.text, now(), berlin());
    if (!c.day) {
      EXPECT_TRUE(!f || !f->day) << c.text;
      continue;
    }
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->day, c.day) << c.text;
  }
}

struct TimeCase {
  const char* text;
  std::optional<int> hour;
  int minute;
  std::optional<int> duration;
};

TEST(GermanDatesFind, ClockTimesAndTheHourRule) {
  TimeCase cases[] = {
      {"um 5", 17, 0, std::nullopt},
      {"um 5:30", 5, 30, std::nullopt},
      {"um 5 Uhr 30", 5, 30, std::nullopt},
      {"um halb sechs", 17, 30, std::nullopt},
      {"um fünf Uhr dreißig", 17, 30, std::nullopt},
      {"um 7", 7, 0, std::nullopt},
      {"um 10", 10, 0, std::nullopt},
      {"heute Abend um 7", 19, 0, std::nullopt},
      {"nachts um 2", 2, 0, std::nullopt},
      {"nachts um 10", 22, 0, std::nullopt},
      {"mittags um 1", 13, 0, std::nullopt},
      {"zum Abendessen um 7", 19, 0, std::nullopt},
      {"morgens um 12", 0, 0, std::nullopt},
      {"halb eins", std::nullopt, 0, std::nullopt},
      {"um halb eins", 0, 30, std::nullopt},
      {"um Viertel nach drei", 15, 15, std::nullopt},
      {"15 Uhr", 15, 0, std::nullopt},
      {"14:30", 14, 30, std::nullopt},
      {"3 Uhr 15", std::nullopt, 0, std::nullopt},
      {"um 3 Uhr 15", 3, 15, std::nullopt},
      {"um 12.05", 12, 5, std::nullopt},
      {"um 8 oder um 9", 8, 0, std::nullopt},
      {"von 9 bis 11 Uhr", 9, 0, 120},
      {"von 2 bis 4", 14, 0, 120},
      {"von 10 bis 2", 10, 0, 0},
      {"um 24 Uhr", 0, 0, std::nullopt},
      {"zum Frühstück um 8", 8, 0, std::nullopt},
  };
  for (const TimeCase& c : cases) {
    auto f = find(c.text, now(), berlin());
    if (!c.hour) {
      EXPECT_TRUE(!f || !f->hour) << c.text;
      continue;
    }
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->hour, c.hour) << c.text;
    EXPECT_EQ(f->minute, c.minute) << c.text;
    EXPECT_EQ(f->durationMinutes, c.duration) << c.text;
  }
}

TEST(GermanDatesFind, DurationsNeedADayOrATime) {
  EXPECT_FALSE(find("für zwei Stunden", now(), berlin()));
  struct Case {
    const char* text;
    int minutes;
  } cases[] = {{"morgen für zwei Stunden", 120}, {"morgen für eine halbe Stunde", 30},
               {"morgen anderthalb Stunden", 90}, {"übermorgen 45 Minuten", 45}};
  for (const Case& c : cases) {
    auto f = find(c.text, now(), berlin());
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->durationMinutes, c.minutes) << c.text;
  }
}

TEST(GermanDatesFind, RangesCoverTheMarkedWords) {
  struct Case {
    std::string text;
    std::vector<std::string> ranges;
  } cases[] = {
      {"Morgen um 5", {"Morgen um 5"}},
      {"am 3. Mai", {"am 3. Mai"}},
      {"morgen früh", {"morgen früh"}},
      {"zum Frühstück um 8", {"um 8"}},
      {"Zahnarzt nächsten Freitag, um 8 oder um 9", {"nächsten Freitag, um 8"}},
      {"Arzt am Montag um 10", {"am Montag um 10"}},
  };
  for (const Case& c : cases) {
    auto f = find(c.text, now(), berlin());
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(rangeTexts(c.text, *f), c.ranges) << c.text;
  }
}

TEST(GermanDatesFind, MorgenUm5StartsTomorrowAt17) {
  auto f = find("Morgen um 5", now(), berlin());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->day, at(2024, 1, 11));
  EXPECT_EQ(f->hour, 17);
  EXPECT_EQ(f->start(now(), berlin()), at(2024, 1, 11, 17, 0));
}

TEST(GermanDatesStart, TimesOnTodayAndWithoutADay) {
  Found today;
  today.day = at(2024, 1, 10);
  today.hour = 9;
  EXPECT_EQ(today.start(at(2024, 1, 10, 15), berlin()), at(2024, 1, 10, 21));
  EXPECT_EQ(today.start(at(2024, 1, 10, 8), berlin()), at(2024, 1, 10, 9));
  Found noDay;
  noDay.hour = 9;
  EXPECT_EQ(noDay.start(at(2024, 1, 10, 10), berlin()), at(2024, 1, 11, 9));
  EXPECT_EQ(noDay.start(at(2024, 1, 10, 8), berlin()), at(2024, 1, 10, 9));
  Found dayOnly;
  dayOnly.day = at(2024, 1, 12);
  EXPECT_EQ(dayOnly.start(now(), berlin()), at(2024, 1, 12));
  EXPECT_FALSE(Found{}.start(now(), berlin()));
}

TEST(GermanDatesStart, ClockChangesTakeTheNextValidAndTheFirstTime) {
  using namespace std::chrono;
  // 31 March 2024: 02:00 to 03:00 does not exist in Berlin.
  Found spring;
  spring.day = at(2024, 3, 31);
  spring.hour = 2;
  spring.minute = 30;
  auto s = spring.start(at(2024, 3, 30, 12), berlin());
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, at(2024, 3, 31, 3, 0));
  EXPECT_EQ(*s, sys_days(2024y / 3 / 31) + 1h);  // 03:00 summer time is 01:00 UTC
  // 27 October 2024: 02:30 happens twice; the first is still summer time (00:30 UTC).
  Found autumn;
  autumn.day = at(2024, 10, 27);
  autumn.hour = 2;
  autumn.minute = 30;
  auto a = autumn.start(at(2024, 10, 26, 12), berlin());
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, sys_days(2024y / 10 / 27) + 30min);
}

TEST(GermanDatesFind, IsPureForAGivenInstantAndZone) {
  auto tokyo = Calendar::gregorian("Asia/Tokyo");
  // 23:30 UTC on 9 January is already 10 January in Tokyo.
  using namespace std::chrono;
  TimePoint late = sys_days(2024y / 1 / 9) + 23h + 30min;
  auto f = find("morgen", late, tokyo);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f->day, sys_days(2024y / 1 / 10) + 15h);  // 11 January, 00:00 in Tokyo
  EXPECT_EQ(find("morgen", late, tokyo), f);
}

}  // namespace
}  // namespace quorvin::GermanDates
