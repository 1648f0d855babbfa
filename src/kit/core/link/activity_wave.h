// A bounded history of level bars for drawing a waveform: at most one bar per
// interval, each the loudest level since the bar before, never more than 40.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace quorvin {

class ActivityWave {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t barCount = 40;

  explicit ActivityWave(double interval) : interval_(interval) {}

  // True when the call added a bar.
  bool add(float level, Clock::time_point at);
  void reset();

  double interval() const { return interval_; }
  std::vector<std::uint8_t> bars() const { return {bars_.begin(), bars_.end()}; }

  bool operator==(const ActivityWave&) const = default;

private:
  double interval_;
  std::deque<std::uint8_t> bars_;
  float peak_ = 0;
  std::optional<Clock::time_point> lastEmit_;
};

}  // namespace quorvin
