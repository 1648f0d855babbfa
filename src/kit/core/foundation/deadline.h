// Waits for work at most a given time. The work itself is never cancelled: after a
// time-out or an abort it runs on, and its late value is dropped.
//
// Three parties race for one gate: the sleeper (the time limit), the runner (the work)
// and the abort handler. The first to open the gate decides the outcome; the others do
// nothing. No lock is held while a handler, the work or a delivery runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "kit/core/foundation/executor.h"

namespace quorvin {

class Deadline {
public:
  Deadline() = delete;

  // A signal that ends every wait that was given it, once.
  class Abort {
  public:
    // Runs the handlers added so far, in order, outside the lock; later calls do nothing.
    void fire();
    bool isFired() const;
    // Adds `handler` and returns true, or returns false (adding nothing) when already fired.
    bool addHandler(std::function<void()> handler);

  private:
    mutable std::mutex lock_;
    bool fired_ = false;
    std::vector<std::function<void()>> handlers_;
  };

  // One-shot sleeps on a monotonic clock that also counts while the machine sleeps.
  class Clock {
  public:
    class Sleep {
    public:
      virtual ~Sleep() = default;
      // Ends the sleep early; its wake action then runs (soon, on the sleeper's thread).
      virtual void cancel() = 0;
    };
    virtual ~Clock() = default;
    // Runs `wake` once when `delay` has passed (at once for zero or less) or when cancelled.
    virtual std::shared_ptr<Sleep> sleep(std::chrono::nanoseconds delay, std::function<void()> wake) = 0;

    // CLOCK_BOOTTIME through a timer descriptor, one sleeper thread of the process's
    // worker set per sleep.
    static Clock& continuous();
  };

  // The work's value when it ends within `within`, else nothing; nothing at once when
  // `abort` fires (or had fired) first. Blocks the caller. The work runs on `runOn`
  // with the caller's task-local values; it must own what it captures.
  template <class T>
  static std::optional<T> value(std::chrono::nanoseconds within, std::shared_ptr<Abort> abort,
                                std::function<T()> work, Clock& clock = Clock::continuous(),
                                Executor& runOn = DetachedExecutor::shared());

private:
  template <class T>
  struct Gate {
    std::mutex lock;
    std::condition_variable opened_cv;
    bool opened = false;
    std::optional<T> result;
    std::shared_ptr<Clock::Sleep> sleeper;

    // True for the one party that opens the gate.
    bool open() {
      std::lock_guard l(lock);
      if (opened) return false;
      opened = true;
      return true;
    }
    void deliver(std::optional<T> value) {
      {
        std::lock_guard l(lock);
        result = std::move(value);
        delivered = true;
      }
      opened_cv.notify_all();
    }
    std::shared_ptr<Clock::Sleep> takeSleeper() {
      std::lock_guard l(lock);
      return sleeper;
    }
    bool delivered = false;
  };
};

template <class T>
std::optional<T> Deadline::value(std::chrono::nanoseconds within, std::shared_ptr<Abort> abort,
                                 std::function<T()> work, Clock& clock, Executor& runOn) {
  auto gate = std::make_shared<Gate<T>>();
  auto cancelSleeper = [gate] {
    if (auto s = gate->takeSleeper()) s->cancel();
  };
  {
    auto sleep = clock.sleep(within, [gate] {
      if (gate->open()) gate->deliver(std::nullopt);
    });
    std::lock_guard l(gate->lock);
    gate->sleeper = std::move(sleep);
  }
  runOn.post([gate, work = std::move(work), cancelSleeper] {
    std::optional<T> v;
    try {
      v = work();
    } catch (...) {
      // Work that fails has no value; on a worker thread its exception would end the process.
    }
    if (!gate->open()) return;  // too late: the value is dropped
    cancelSleeper();
    gate->deliver(std::move(v));
  });
  if (abort) {
    auto onAbort = [gate, cancelSleeper] {
      if (!gate->open()) return;
      cancelSleeper();
      gate->deliver(std::nullopt);
    };
    if (!abort->addHandler(onAbort)) onAbort();
  }
  std::unique_lock l(gate->lock);
  gate->opened_cv.wait(l, [&] { return gate->delivered; });
  return std::move(gate->result);
}

}  // namespace quorvin
