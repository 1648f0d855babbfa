/*
 * Checks calendar arithmetic in local time: weekdays, Monday-first weeks, day and year steps, and
 * the start of a day around clock changes.
 */
#include <gtest/gtest.h>

#include "german_test_support.h"

namespace quorvin {
namespace {

using namespace std::chrono;
using testing::at;
using testing::berlin;

TEST(Calendar, WeekdaysWeeksAndRollOver) {
  EXPECT_EQ(berlin().weekday(at(2024, 1, 7)), 1);   // Sunday
  EXPECT_EQ(berlin().weekday(at(2024, 1, 10)), 4);  // Wednesday
  EXPECT_TRUE(berlin().sameWeekMondayFirst(at(2024, 1, 1), at(2024, 1, 7, 23, 59)));
  EXPECT_FALSE(berlin().sameWeekMondayFirst(at(2023, 12, 31), at(2024, 1, 1)));
  // A week may span two years: Monday 30 December to Sunday 5 January.
  EXPECT_TRUE(berlin().sameWeekMondayFirst(at(2024, 12, 30), at(2025, 1, 5)));
  // A day past the end of the month rolls over, so 31 April becomes 1 May. Adding a year is
  // different: 29 February is pulled back to the 28th.
  auto rolled = berlin().date(2024, 4, 31);
  ASSERT_TRUE(rolled);
  EXPECT_EQ(berlin().dayOfMonth(*rolled), 1);
  EXPECT_EQ(berlin().month(*rolled), 5);
  EXPECT_EQ(berlin().addingYears(at(2024, 2, 29), 1), at(2025, 2, 28));
  EXPECT_FALSE(berlin().addingDays(at(2024, 1, 10), 1000000));  // past the range of instants
  EXPECT_FALSE(berlin().addingDays(at(2024, 1, 10), INT64_MAX));
  EXPECT_FALSE(berlin().date(99999, 1, 1));
}

TEST(Calendar, DaysStartAtTheirFirstMoment) {
  // Santiago de Chile moved its clocks from 00:00 to 01:00 on 8 September 2024.
  auto santiago = Calendar::gregorian("America/Santiago");
  TimePoint noon = sys_days(2024y / 9 / 8) + 16h;  // 13:00 local
  TimePoint start = santiago.startOfDay(noon);
  EXPECT_EQ(start, sys_days(2024y / 9 / 8) + 4h);  // 01:00 local, UTC-3
  // Noon is already summer time (UTC+2), but midnight was still UTC+1, so the day starts at 23:00
  // UTC.
  EXPECT_EQ(berlin().startOfDay(at(2024, 3, 31, 12)), sys_days(2024y / 3 / 30) + 23h);
  // An unknown zone behaves as UTC here.
  EXPECT_EQ(Calendar::gregorian("Nowhere/Unknown").startOfDay(sys_days(2024y / 1 / 10) + 5h), sys_days(2024y / 1 / 10));
}

}  // namespace
}  // namespace quorvin
