// The level-mark and waveform-bar geometry with the numbers the views are drawn from.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/level_geometry.h"

namespace murvel {
namespace {

void expectHeights(const LevelMarkGeometry& g, std::array<double, 5> expected) {
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(g.barHeights[i], expected[i], 1e-9) << "bar " << i;
}

TEST(LevelMark, RestShapeScalesWithTheDiameter) {
  const LevelMarkGeometry big = levelMarkGeometry(72, false, std::nullopt);
  EXPECT_DOUBLE_EQ(big.barWidth, 4);
  expectHeights(big, {12, 26, 36, 20, 10});

  const LevelMarkGeometry small = levelMarkGeometry(18, false, std::nullopt);
  EXPECT_DOUBLE_EQ(small.barWidth, 2.2);  // 4 x 0.25 = 1, raised to the minimum
  expectHeights(small, {3, 6.5, 9, 5, 2.5});
}

TEST(LevelMark, LiveHeightsSampleTheLevels) {
  std::vector<float> levels(28);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<float>(i) / 20.0f;
  // 28 levels: step 5, bars show levels 0, 5, 10, 15, 20; level 0 gives the minimum 6 x s.
  const LevelMarkGeometry g = levelMarkGeometry(72, true, levels);
  expectHeights(g, {6, 9.5, 19, 28.5, 38});

  // 3 levels: step 1, bars show levels 0, 1, 2, 2, 2.
  const LevelMarkGeometry three = levelMarkGeometry(36, true, std::vector<float>{0.5f, 1.0f, 0.25f});
  const double s = 0.5;
  expectHeights(three, {38 * 0.5 * s, 38 * 1.0 * s, 38 * 0.25 * s, 38 * 0.25 * s, 38 * 0.25 * s});
}

TEST(LevelMark, RestShapeWithoutUsableLevels) {
  const std::array<double, 5> rest = {12, 26, 36, 20, 10};
  expectHeights(levelMarkGeometry(72, true, std::vector<float>{}), rest);  // empty
  expectHeights(levelMarkGeometry(72, true, std::nullopt), rest);          // absent
  expectHeights(levelMarkGeometry(72, false, std::vector<float>(28, 1.0f)), rest);  // not recording
}

TEST(WaveformBar, ThresholdAndHeights) {
  const struct {
    float value;
    double height;
    bool active;
  } cases[] = {
      {0.0f, 3, false}, {0.14f, 3, false}, {0.15f, 4, true},   // 0.15 x 16 = 2.4, raised to 4
      {0.5f, 8, true},  {1.0f, 16, true},
  };
  for (const auto& c : cases) {
    const WaveformBar bar = waveformBar(c.value);
    EXPECT_NEAR(bar.height, c.height, 1e-6) << c.value;
    EXPECT_EQ(bar.active, c.active) << c.value;
  }
}

}  // namespace
}  // namespace murvel
