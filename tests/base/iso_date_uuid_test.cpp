/*
 * Checks the conversions between TimePoint, ISO 8601 text and seconds since 1970, and the making
 * and parsing of UUIDs. Dates are written in UTC with whole seconds, but fractions and offsets are
 * read too, so parsed dates are compared through formatIsoDate.
 */
#include <chrono>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "base/iso_date.h"
#include "base/uuid.h"

namespace murvel {
namespace {

using namespace std::chrono;

TEST(IsoDate, FormatsWholeSecondsUtc) {
  TimePoint t = sys_days{2024y / 2 / 29} + 23h + 59min + 58s + 999ms;
  EXPECT_EQ(formatIsoDate(t), "2024-02-29T23:59:58Z");
  EXPECT_EQ(formatIsoDate(TimePoint{}), "1970-01-01T00:00:00Z");
  // Rounding goes down, not towards zero: half a second before 1970 falls in the last second of
  // 1969.
  EXPECT_EQ(formatIsoDate(TimePoint{} - 500ms), "1969-12-31T23:59:59Z");
  EXPECT_EQ(wholeSeconds(t), TimePoint(sys_days{2024y / 2 / 29} + 23h + 59min + 58s));
}

TEST(IsoDate, ParsesTheFormsOtherWritersProduce) {
  // The offset is subtracted to reach UTC: 10:30 at +01:00 is 09:30, and 00:30 at -02:30 is 03:00.
  struct Case { const char* text; const char* normalised; } cases[] = {
      {"2026-03-01T09:30:00Z", "2026-03-01T09:30:00Z"},
      {"2026-03-01T09:30:00.750Z", "2026-03-01T09:30:00Z"},
      {"2026-03-01T10:30:00+01:00", "2026-03-01T09:30:00Z"},
      {"2026-03-01T00:30:00-02:30", "2026-03-01T03:00:00Z"},
      {"2262-04-11T00:00:00Z", "2262-04-11T00:00:00Z"},  // near the end of the clock's span
      {"1678-01-01T00:00:00Z", "1678-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto t = parseIsoDate(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(formatIsoDate(*t), c.normalised) << c.text;
  }
  // A well-formed text is refused too when its day does not exist, as with 30 February, or when it
  // names no zone.
  for (const char* bad : {"", "2026-03-01", "2026-02-30T00:00:00Z", "2026-03-01T25:00:00Z", "2026-03-01T09:30:00",
                          "2026-03-01 09:30:00Z", "2026-03-01T09:30:00Zjunk", "2026-03-01T09:30:00.Z",
                          // beyond the clock's 64-bit nanosecond span: no TimePoint holds them
                          "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z", "2262-04-12T00:00:00Z"})
    EXPECT_FALSE(parseIsoDate(bad)) << bad;
}

TEST(IsoDate, SecondsSince1970SaturatesInsteadOfOverflowing) {
  EXPECT_DOUBLE_EQ(secondsSince1970(fromSecondsSince1970(1700000000.5)), 1700000000.5);
  // 1e300 seconds fit no 64-bit count, so the result only has to stay on the right side of
  // ordinary times. NaN becomes the epoch.
  EXPECT_GT(fromSecondsSince1970(1e300), fromSecondsSince1970(1e9));
  EXPECT_LT(fromSecondsSince1970(-1e300), TimePoint{});
  EXPECT_EQ(fromSecondsSince1970(std::nan("")), TimePoint{});
}

TEST(Uuid, UpperCaseCanonicalVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string s = Uuid::random().str();
    ASSERT_EQ(s.size(), 36u);
    // In the 8-4-4-4-12 layout index 14 holds the version and index 19 the variant, whose top bits
    // 10 allow only 8, 9, A and B.
    EXPECT_EQ(s[14], '4');
    EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos);
    for (char c : s) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParseRoundTripAndRejects) {
  auto u = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(u);
  // The input is in lower case and str() gives upper case, so the round trip also shows that
  // parsing accepts both.
  EXPECT_EQ(Uuid::parse(u->str()), u);
  for (const char* bad : {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5g",
                          "e621e1f8-c36c-495a-93fc-0c247a3e6e5f0", "{e621e1f8-c36c-495a-93fc-0c247a3e6e5}"})
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  EXPECT_TRUE(Uuid().isNil());
}

}  // namespace
}  // namespace murvel
