/*
 * Computes bar sizes for the level marks from plain arguments and keeps no state.
 */
#include "app/ui/level_geometry.h"

#include <algorithm>

namespace murvel {

LevelMarkGeometry levelMarkGeometry(double diameter, bool recording, const std::optional<std::vector<float>>& levels) {
  const double s = diameter / 72.0;
  LevelMarkGeometry g{std::max(4.0 * s, 2.2), {}};
  if (recording && levels && !levels->empty()) {
    const std::size_t n = levels->size();
    // Takes every step-th level: 12 levels give step 2 and indices 0, 2, 4, 6, 8. With 3 levels
    // the index stops at 2, so the last level fills the remaining bars.
    const std::size_t step = n >= 5 ? n / 5 : 1;
    for (std::size_t i = 0; i < 5; ++i) {
      const double level = (*levels)[std::min(i * step, n - 1)];
      g.barHeights[i] = std::max(6.0 * s, 38.0 * level * s);
    }
  } else {
    constexpr std::array<double, 5> rest = {12, 26, 36, 20, 10};
    for (std::size_t i = 0; i < 5; ++i) g.barHeights[i] = s * rest[i];
  }
  return g;
}

WaveformBar waveformBar(float value) {
  if (value > 0.14f) return {std::max(static_cast<double>(value) * 16.0, 4.0), true};
  return {3.0, false};
}

}  // namespace murvel
