/*
 * Checks the level meter that condenses a stream of sound levels into bars from 0 to 100. add
 * takes a level with its time and returns true when a new bar was written. Times are passed in, so
 * no test has to wait.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "kit/core/link/activity_wave.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using Bars = std::vector<std::uint8_t>;
const ActivityWave::Clock::time_point t0{};

TEST(ActivityWave, OneBarPerIntervalWithThePeakInBetween) {
  ActivityWave w(0.1);
  EXPECT_TRUE(w.add(0.3f, t0));
  // Too early for a bar, but the level is kept as the peak: the next bar is 90 although its own
  // level is just 0.2.
  EXPECT_FALSE(w.add(0.9f, t0 + 50ms));
  EXPECT_TRUE(w.add(0.2f, t0 + 200ms));
  EXPECT_EQ(w.bars(), Bars({30, 90}));
  EXPECT_TRUE(w.add(0.5f, t0 + 300ms));  // exactly one interval later
  EXPECT_FALSE(w.add(0.5f, t0 + 100ms));  // earlier than the last bar
  EXPECT_EQ(w.bars(), Bars({30, 90, 50}));
}

// Halves round up, so 0.125 gives 12.5 and then 13. A level that is not a number counts as
// silence.
TEST(ActivityWave, ClampingAndRounding) {
  struct Case {
    float level;
    std::uint8_t bar;
  } cases[] = {{1.7f, 100}, {-0.2f, 0}, {std::nanf(""), 0}, {0.125f, 13}, {0.375f, 38}, {0.0f, 0}, {1.0f, 100}};
  for (const Case& c : cases) {
    ActivityWave w(0.1);
    ASSERT_TRUE(w.add(c.level, t0));
    EXPECT_EQ(w.bars(), Bars({c.bar})) << c.level;
  }
}

// With an interval of 0 each call writes a bar. The 41st pushes out the first, whose value was 0,
// so the bars run from 1 to 40.
TEST(ActivityWave, KeepsTheNewestFortyAndResets) {
  ActivityWave w(0);
  for (int i = 0; i < 41; ++i) EXPECT_TRUE(w.add(static_cast<float>(i) / 100.0f, t0 + i * 1ms));
  auto bars = w.bars();
  ASSERT_EQ(bars.size(), ActivityWave::barCount);
  EXPECT_EQ(bars.front(), 1);
  EXPECT_EQ(bars.back(), 40);
  EXPECT_TRUE(w.add(0.5f, t0 + 1s));
  w.reset();
  EXPECT_TRUE(w.bars().empty());
  EXPECT_EQ(w.interval(), 0.0);
  // Earlier than the last bar before the reset, so this passes only if reset forgets that time as
  // well.
  EXPECT_TRUE(w.add(0.1f, t0));
  EXPECT_EQ(w, [] {
    ActivityWave fresh(0);
    fresh.add(0.1f, t0);
    return fresh;
  }());
}

}  // namespace
}  // namespace quorvin
