// A clock and timers that a test moves by hand: advance() fires every timer that falls
// due, in time order, with the clock set to its due time.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "app/state/state_scheduler.h"

namespace murvel::testing {

class ManualStateScheduler : public StateScheduler {
public:
  Clock::time_point now() const override { return now_; }
  void after(std::chrono::milliseconds delay, std::function<void()> task) override {
    timers_.push_back(Timer{now_ + std::max(delay, std::chrono::milliseconds(0)), nextOrder_++, std::move(task)});
  }

  void advance(std::chrono::milliseconds by) {
    const Clock::time_point end = now_ + by;
    for (;;) {
      auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
      });
      if (next == timers_.end() || next->due > end) break;
      Timer timer = std::move(*next);
      timers_.erase(next);
      now_ = std::max(now_, timer.due);
      timer.task();
    }
    now_ = end;
  }
  // Fires what is due now (zero delays) without moving the clock.
  void runDue() { advance(std::chrono::milliseconds(0)); }
  size_t pendingTimers() const { return timers_.size(); }

private:
  struct Timer {
    Clock::time_point due;
    unsigned long order;
    std::function<void()> task;
  };
  std::vector<Timer> timers_;
  unsigned long nextOrder_ = 0;
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
};

}  // namespace murvel::testing
