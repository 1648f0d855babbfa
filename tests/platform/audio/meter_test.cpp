/*
 * Checks the meter against hand-worked numbers: the level curve, the band values, the moving noise
 * floor and the smoothed bars. The first three are tested as functions of their arguments, while
 * MeterState carries bars, phase and peak from one update to the next, so the order of its updates
 * matters.
 */
#include "platform/audio/meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace murvel::audio {
namespace {

TEST(Meter, Level) {
  EXPECT_FLOAT_EQ(meterLevel(0), 0);
  // The curve is min((9.5 x)^0.72, 1), so 1 / 9.5 is the smallest input that reaches 1.
  EXPECT_FLOAT_EQ(meterLevel(1 / 9.5f), 1);
  EXPECT_FLOAT_EQ(meterLevel(0.5f), 1);
  EXPECT_FLOAT_EQ(meterLevel(0.05f), std::pow(0.475f, 0.72f));
}

TEST(Meter, BandsOfALongChunkLeaveTheRemainderOut) {
  // n = 341: band size 48, frames 336..340 belong to no band.
  std::vector<float> chunk(341, 0.0f);
  for (size_t i = 336; i < 341; ++i) chunk[i] = 1.0f;
  for (float b : bandValues(chunk)) EXPECT_EQ(b, 0.0f);

  std::vector<float> second(341, 0.0f);
  for (size_t i = 48; i < 96; ++i) second[i] = -0.05f;  // mean |x| 0.05 -> min(pow(0.55, 0.7), 1)
  const auto bands = bandValues(second);
  EXPECT_EQ(bands[0], 0.0f);
  EXPECT_FLOAT_EQ(bands[1], std::pow(0.55f, 0.7f));
  EXPECT_EQ(bands[2], 0.0f);
}

TEST(Meter, BandsOfAShortChunk) {
  // Here a band holds one sample: 0.01 gives (11 x 0.01)^0.7, 0.5 is capped at 1, and bands past
  // the data stay 0.
  const std::vector<float> chunk{0.5f, 0.01f, 0.0f};
  const auto bands = bandValues(chunk);
  EXPECT_FLOAT_EQ(bands[0], 1.0f);
  EXPECT_FLOAT_EQ(bands[1], std::pow(0.11f, 0.7f));
  for (int i = 2; i < kBandCount; ++i) EXPECT_EQ(bands[i], 0.0f);
}

TEST(Meter, NoiseFloor) {
  struct Case {
    float floor, rms, expected;
  };
  // An rms of 0.02, 2.5 times the floor, still lifts it to 0.008096; at 0.032, four times the
  // floor, it stays put.
  const Case cases[] = {
      {0.008f, 0.0f, 0.78f * 0.008f},                  // silence: 22 % of the way down
      {0.008f, 0.004f, 0.22f * 0.004f + 0.78f * 0.008f},
      {0.008f, 0.02f, 0.008f * 0.02f + 0.992f * 0.008f},  // slow rise
      {0.008f, 0.032f, 0.008f},                         // loud input never raises it
      {0.008f, 0.5f, 0.008f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(nextNoiseFloor(c.floor, c.rms), c.expected) << c.rms;
}

TEST(Meter, BarsAttackFastReleaseSlowlyAndKeepTheirFloor) {
  MeterState m;
  Bands silent{};
  m.update(0, 0, silent);
  for (float b : m.smoothedBars) EXPECT_FLOAT_EQ(b, kBarFloor);
  EXPECT_FLOAT_EQ(m.phase, 0.34f);

  Bands full;
  full.fill(1.0f);
  // The second update brings the phase to 2 x 0.34 = 0.68, the offset in the sine below.
  m.update(1 / 9.5f, 1.0f, full);
  EXPECT_FLOAT_EQ(m.peakLevel, 1.0f);
  // Bar 13: shape 0.5/13.5, full level and bands, sine at 0.55 x 13 + 0.68.
  const float shape = 0.5f / 13.5f;
  const float target = (1 - 0.58f * shape * shape) * (0.82f + 0.18f * std::sin(0.55f * 13 + 0.68f));
  EXPECT_FLOAT_EQ(m.smoothedBars[13], 0.65f * target + 0.35f * kBarFloor);
  // The ends reach only 42 % of the middle's height.
  EXPECT_LT(m.smoothedBars[0], m.smoothedBars[13]);

  const float before = m.smoothedBars[13];
  // Release keeps 0.72 of the old bar where attack kept 0.35; the peak is held until the reset.
  m.update(0, 0, silent);
  EXPECT_FLOAT_EQ(m.smoothedBars[13], 0.28f * kBarFloor + 0.72f * before);
  EXPECT_FLOAT_EQ(m.peakLevel, 1.0f);

  m.resetForStart();
  EXPECT_EQ(m.phase, 0);
  EXPECT_EQ(m.peakLevel, 0);
  EXPECT_FLOAT_EQ(m.noiseFloorRMS, kInitialNoiseFloorRMS);
  EXPECT_FLOAT_EQ(m.smoothedBars[27], kBarFloor);
}

}  // namespace
}  // namespace murvel::audio
