#include "kit/core/link/activity_wave.h"

#include <cmath>

namespace quorvin {

bool ActivityWave::add(float level, Clock::time_point at) {
  float clamped = std::isnan(level) || level < 0 ? 0.0f : (level > 1 ? 1.0f : level);
  if (clamped > peak_) peak_ = clamped;
  if (lastEmit_ && std::chrono::duration<double>(at - *lastEmit_).count() < interval_) return false;
  lastEmit_ = at;
  float scaled = peak_ * 100.0f;
  bars_.push_back(static_cast<std::uint8_t>(std::roundf(scaled)));
  while (bars_.size() > barCount) bars_.pop_front();
  peak_ = 0;
  return true;
}

void ActivityWave::reset() {
  bars_.clear();
  peak_ = 0;
  lastEmit_.reset();
}

}  // namespace quorvin
