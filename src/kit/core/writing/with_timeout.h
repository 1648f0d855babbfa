// Runs an operation under a time limit with exactly one outcome: the operation's value or
// error, TextWriterError::timedOut when the limit runs out first, or CancellationError
// when the caller's token is cancelled first. Whoever comes later is dropped.
//
// The operation runs on a thread of its own with a stop token that is triggered once the
// outcome has been delivered, so an operation that lost the race can stop early. The
// timer is never cancelled: it runs out and its offer is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

#include "kit/core/foundation/deadline.h"
#include "kit/core/foundation/executor.h"
#include "kit/core/writing/text_writing.h"

namespace quorvin {

namespace detail {

// A caller blocked until it is resumed once.
template <class T>
class SuspendedCaller {
public:
  using Outcome = std::variant<T, std::exception_ptr>;
  void resume(Outcome outcome) {
    {
      std::lock_guard l(lock_);
      outcome_ = std::move(outcome);
    }
    resumed_.notify_all();
  }
  Outcome wait() {
    std::unique_lock l(lock_);
    resumed_.wait(l, [&] { return outcome_.has_value(); });
    return std::move(*outcome_);
  }

private:
  std::mutex lock_;
  std::condition_variable resumed_;
  std::optional<Outcome> outcome_;
};

// Takes the first outcome offered and hands it to the caller exactly once, whether the
// caller was attached before or after the offer; then runs `finish` once.
template <class T>
class ResumeOnce {
public:
  using Outcome = typename SuspendedCaller<T>::Outcome;

  void set(std::shared_ptr<SuspendedCaller<T>> caller) {
    std::optional<Outcome> ready;
    {
      std::lock_guard l(lock_);
      if (!pending_) {
        continuation_ = std::move(caller);
        return;
      }
      ready = std::move(pending_);
      pending_.reset();
    }
    caller->resume(std::move(*ready));
  }

  void resume(Outcome outcome) {
    std::shared_ptr<SuspendedCaller<T>> caller;
    std::function<void()> finish;
    {
      std::lock_guard l(lock_);
      if (done_) return;
      done_ = true;
      caller = std::move(continuation_);
      continuation_.reset();
      finish = std::move(finish_);
      finish_ = nullptr;
      if (!caller) pending_ = std::move(outcome);
    }
    if (caller) caller->resume(std::move(outcome));
    if (finish) finish();
  }

  // Stores `finish` to run after the delivery; false (storing nothing) when already done.
  bool setFinish(std::function<void()> finish) {
    std::function<void()> previous;
    {
      std::lock_guard l(lock_);
      if (done_) return false;
      previous = std::move(finish_);
      finish_ = std::move(finish);
    }
    return true;
  }

private:
  std::mutex lock_;
  std::shared_ptr<SuspendedCaller<T>> continuation_;
  std::optional<Outcome> pending_;
  bool done_ = false;
  std::function<void()> finish_;
};

}  // namespace detail

template <class T>
T withTimeout(std::chrono::nanoseconds limit, std::function<T(std::stop_token)> operation,
              std::stop_token caller = {}, Deadline::Clock& clock = Deadline::Clock::continuous(),
              Executor& runOn = DetachedExecutor::shared()) {
  using Once = detail::ResumeOnce<T>;
  auto once = std::make_shared<Once>();
  // Runs at once when the caller was cancelled before the call.
  std::stop_callback onCancel(caller, [once] { once->resume(std::make_exception_ptr(CancellationError())); });
  auto suspended = std::make_shared<detail::SuspendedCaller<T>>();
  once->set(suspended);

  auto work = std::make_shared<std::stop_source>();
  runOn.post([once, work, operation = std::move(operation)] {
    try {
      once->resume(operation(work->get_token()));
    } catch (...) {
      once->resume(std::current_exception());
    }
  });
  if (!once->setFinish([work] { work->request_stop(); })) work->request_stop();
  clock.sleep(limit, [once] { once->resume(std::make_exception_ptr(TextWriterError::timedOut())); });

  auto outcome = suspended->wait();
  if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
  return std::move(std::get<T>(outcome));
}

}  // namespace quorvin
