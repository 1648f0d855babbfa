#include "platform/audio/voice_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace murvel::audio {
namespace {

constexpr int kRate = 16000;
constexpr size_t kFrame = 400;

// Frames of constant value: a constant has exactly that RMS.
std::vector<float> frames(const std::vector<float>& levels, size_t lastFrameLength = kFrame) {
  std::vector<float> out;
  for (size_t j = 0; j < levels.size(); ++j) {
    const size_t len = j + 1 == levels.size() ? lastFrameLength : kFrame;
    out.insert(out.end(), len, levels[j]);
  }
  return out;
}

TEST(VoiceGate, RefusesEmptyAndShortInput) {
  EXPECT_FALSE(applyNearFieldVoiceGate({}, 0.008f, kRate).hasNearFieldSpeech);
  // Fewer than 5 frames cannot hold 5 loud frames, however loud. A short last frame
  // counts as a frame, so 1,601 samples are already 5 frames.
  auto r = applyNearFieldVoiceGate(std::vector<float>(1600, 0.5f), 0.008f, kRate);
  EXPECT_FALSE(r.hasNearFieldSpeech);
  EXPECT_TRUE(r.samples.empty());
  EXPECT_TRUE(applyNearFieldVoiceGate(std::vector<float>(1601, 0.5f), 0.008f, kRate).hasNearFieldSpeech);
}

struct SteadyCase {
  float level;
  float noiseFloor;
  bool passes;
};

TEST(VoiceGate, SteadyToneAgainstTheFloorTable) {
  const SteadyCase cases[] = {
      {0.02f, 0.008f, true},    // required peak max(0.0132, 0.015), T = 0.0116
      {0.014f, 0.008f, false},  // below the required 0.015
      {0.05f, 0.05f, false},    // floor treated as 0.032: 0.0528 required
      {0.06f, 0.05f, true},     // T = 0.0464
      {0.0151f, 0.001f, true},  // floor treated as 0.004: 0.015 required, T = 0.009
      {0.0149f, 0.001f, false},
      {0.0331f, 0.02f, true},   // required max(0.033, 0.015)
      {0.0329f, 0.02f, false},
  };
  for (const auto& c : cases) {
    const auto input = frames(std::vector<float>(20, c.level));
    const auto r = applyNearFieldVoiceGate(input, c.noiseFloor, kRate);
    EXPECT_EQ(r.hasNearFieldSpeech, c.passes) << c.level << " over " << c.noiseFloor;
    if (c.passes) {
      EXPECT_EQ(r.samples, input) << "every gain is 1.0";
    } else {
      EXPECT_TRUE(r.samples.empty());
    }
  }
}

TEST(VoiceGate, ThresholdIsAtLeastNineThousandths) {
  // Floor 0.001 (as 0.004): T = max(0.0058, 0.11 x 0.02, 0.009) = 0.009.
  std::vector<float> levels(40, 0.0089f);
  for (int j = 32; j < 40; ++j) levels[j] = 0.02f;
  levels[10] = 0.0091f;  // just above T: loud, keeps 5..23
  const auto r = applyNearFieldVoiceGate(frames(levels), 0.001f, kRate);
  ASSERT_TRUE(r.hasNearFieldSpeech);
  EXPECT_FLOAT_EQ(r.samples[4 * kFrame + 10], 0.0089f * 0.02f);
  EXPECT_FLOAT_EQ(r.samples[6 * kFrame + 10], 0.0089f);
  EXPECT_FLOAT_EQ(r.samples[23 * kFrame + 10], 0.0089f);
  EXPECT_FLOAT_EQ(r.samples[26 * kFrame + 10], 0.0089f * 0.02f);
}

TEST(VoiceGate, BurstKeepsFiveBeforeAndThirteenAfterWithRamps) {
  // 60 frames: the 92nd percentile (index 55) is the quietest of the 5 loud frames.
  std::vector<float> levels(60, 0.001f);
  for (int j = 30; j < 35; ++j) levels[j] = 0.1f;
  const auto input = frames(levels);
  const auto r = applyNearFieldVoiceGate(input, 0.008f, kRate);
  ASSERT_TRUE(r.hasNearFieldSpeech);
  ASSERT_EQ(r.samples.size(), input.size());
  auto gainAt = [&](size_t frame, size_t k) { return r.samples[frame * kFrame + k] / input[frame * kFrame + k]; };
  EXPECT_FLOAT_EQ(gainAt(0, 0), 0.02f);  // frame 0 has a constant gain
  EXPECT_FLOAT_EQ(gainAt(0, 399), 0.02f);
  EXPECT_FLOAT_EQ(gainAt(24, 200), 0.02f);
  EXPECT_FLOAT_EQ(gainAt(25, 0), 0.02f);  // ramp up inside the first kept frame
  EXPECT_NEAR(gainAt(25, 200), 0.02f + 0.98f * 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(gainAt(26, 0), 1.0f);
  EXPECT_FLOAT_EQ(gainAt(47, 399), 1.0f);  // 34 + 13
  EXPECT_FLOAT_EQ(gainAt(48, 0), 1.0f);    // ramp down inside the first dropped frame
  EXPECT_NEAR(gainAt(48, 200), 1.0f - 0.98f * 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(gainAt(49, 0), 0.02f);
}

TEST(VoiceGate, KeepWindowIsClippedAtBothEnds) {
  // Loud frames 2 to 6 keep frames 0 to 19.
  std::vector<float> early(40, 0.001f);
  for (int j = 2; j <= 6; ++j) early[j] = 0.1f;
  auto r = applyNearFieldVoiceGate(frames(early), 0.008f, kRate);
  ASSERT_TRUE(r.hasNearFieldSpeech);
  EXPECT_FLOAT_EQ(r.samples[0], 0.001f);
  EXPECT_FLOAT_EQ(r.samples[19 * kFrame + 399], 0.001f);
  EXPECT_FLOAT_EQ(r.samples[21 * kFrame], 0.001f * 0.02f);

  // Loud frames at the end keep up to the last (shorter) frame.
  std::vector<float> late(40, 0.001f);
  for (int j = 35; j < 40; ++j) late[j] = 0.1f;
  const auto input = frames(late, 150);
  r = applyNearFieldVoiceGate(input, 0.008f, kRate);
  ASSERT_TRUE(r.hasNearFieldSpeech);
  ASSERT_EQ(r.samples.size(), input.size());
  EXPECT_FLOAT_EQ(r.samples.back(), 0.1f);
  EXPECT_FLOAT_EQ(r.samples[29 * kFrame], 0.001f * 0.02f);
  EXPECT_FLOAT_EQ(r.samples[31 * kFrame], 0.001f);
}

TEST(VoiceGate, SmallSampleRateUsesOneSampleFrames) {
  const std::vector<float> input(5, 0.5f);
  const auto r = applyNearFieldVoiceGate(input, 0.008f, 20);
  EXPECT_TRUE(r.hasNearFieldSpeech);
  EXPECT_EQ(r.samples, input);
}

}  // namespace
}  // namespace murvel::audio
