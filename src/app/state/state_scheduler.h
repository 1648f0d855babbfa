// Time for the application state: a clock and one-shot timers on the main thread, and
// the small task handles the state keeps for its loops and commits. The application runs
// on Qt timers; tests move a manual clock and fire the timers themselves, so that the
// 0.25 s live tick, the 2.0 s housekeeping and every auto-hide run without sleeping.
#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace murvel {

class StateScheduler {
public:
  using Clock = std::chrono::steady_clock;
  virtual ~StateScheduler() = default;
  virtual Clock::time_point now() const = 0;
  // Runs `task` once on the main thread after `delay`.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// Qt timers and the steady clock.
class QtStateScheduler : public StateScheduler {
public:
  Clock::time_point now() const override { return Clock::now(); }
  void after(std::chrono::milliseconds delay, std::function<void()> task) override;
};

// `co_await sleepFor(scheduler, delay)` resumes the coroutine on the main thread after
// the delay. Trivially destructible, so it is safe inside a co_await expression.
struct SleepAwaitable {
  StateScheduler* scheduler;
  std::chrono::milliseconds delay;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    scheduler->after(delay, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

inline SleepAwaitable sleepFor(StateScheduler& scheduler, std::chrono::milliseconds delay) {
  return SleepAwaitable{&scheduler, delay};
}

// A running piece of work of the state (a loop, a commit, an auto-hide): it can be asked
// to stop, and others can wait for its end. Cancelling only sets the flag; the work looks
// at it whenever it resumes.
class StateTask {
public:
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  bool isFinished() const { return finished_; }
  // Marks the end and resumes everyone who waits.
  void finish();

  struct FinishAwaitable {
    StateTask* task;
    bool await_ready() const noexcept { return task->finished_; }
    void await_suspend(std::coroutine_handle<> handle) const { task->waiters_.push_back(handle); }
    void await_resume() const noexcept {}
  };
  // Keep the task alive (hold its shared_ptr) while awaiting.
  FinishAwaitable finished() { return FinishAwaitable{this}; }

private:
  bool cancelled_ = false;
  bool finished_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

using StateTaskHandle = std::shared_ptr<StateTask>;

}  // namespace murvel
