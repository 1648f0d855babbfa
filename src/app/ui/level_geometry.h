// Geometry of the level marks: the round recording mark with five bars and the HUD's
// row of live waveform bars. Pure functions, so the numbers can be checked directly.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace murvel {

struct LevelMarkGeometry {
  double barWidth;  // also the spacing between bars
  std::array<double, 5> barHeights;
};

// For a mark of `diameter` points: live heights from `levels` while recording with a
// non-empty list, else the rest shape.
LevelMarkGeometry levelMarkGeometry(double diameter, bool recording, const std::optional<std::vector<float>>& levels);

struct WaveformBar {
  double height;
  bool active;  // accent colour; otherwise the idle grey
};

// One bar of the HUD waveform for a value in 0...1.
WaveformBar waveformBar(float value);

}  // namespace murvel
