// The main thread as the language-model service sees it: a queue that other threads
// post to, a monotonic clock and one-shot timers. The application runs it on the Qt
// event loop; tests run it by hand with a clock they move.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace murvel::llmcore {

class MainLoop {
public:
  using Clock = std::chrono::steady_clock;
  virtual ~MainLoop() = default;

  // Runs `task` later on the main thread. Safe to call from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual Clock::time_point now() const = 0;

  class Timer {
  public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;  // main thread; the task then never runs
  };
  // Runs `task` on the main thread once `delay` has passed (main thread only).
  virtual std::shared_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// Whole milliseconds between two readings, truncated.
inline std::int64_t elapsedMs(MainLoop::Clock::time_point from, MainLoop::Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace murvel::llmcore
