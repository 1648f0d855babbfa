// A main loop that tests run by hand: posted tasks run on runPending(), timers fire
// when advance() moves the clock past them.
#pragma once

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "app/llm_core/main_loop.h"

namespace murvel::testing {

class ManualMainLoop : public llmcore::MainLoop {
public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  Clock::time_point now() const override { return now_; }

  struct ManualTimer : Timer {
    void cancel() override { cancelled = true; }
    Clock::time_point due;
    std::function<void()> task;
    bool cancelled = false;
    bool fired = false;
  };
  std::shared_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> task) override {
    auto t = std::make_shared<ManualTimer>();
    t->due = now_ + delay;
    t->task = std::move(task);
    timers_.push_back(t);
    return t;
  }

  // Runs posted tasks, and the tasks they post, until none is left.
  void runPending() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
    }
  }

  // Moves the clock forward, firing due timers in order, and runs what they post.
  void advance(std::chrono::milliseconds by) {
    Clock::time_point end = now_ + by;
    runPending();
    for (;;) {
      std::shared_ptr<ManualTimer> next;
      for (auto& t : timers_)
        if (!t->fired && !t->cancelled && t->due <= end && (!next || t->due < next->due)) next = t;
      if (!next) break;
      now_ = std::max(now_, next->due);
      next->fired = true;
      next->task();
      runPending();
    }
    now_ = end;
    runPending();
  }

  std::size_t activeTimers() const {
    return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(),
                                                  [](auto& t) { return !t->fired && !t->cancelled; }));
  }

private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::shared_ptr<ManualTimer>> timers_;
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
};

}  // namespace murvel::testing
