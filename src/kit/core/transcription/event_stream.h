// An event stream with one producer end and one consumer: unbounded buffering, so the
// producer never waits. Yielding into or finishing a finished stream does nothing; the
// consumer reads what was yielded before the finish, then the end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvin {

template <class T>
class EventStream {
public:
  static std::shared_ptr<EventStream> make() { return std::make_shared<EventStream>(); }

  void yield(T value) {
    {
      std::lock_guard l(lock_);
      if (finished_) return;
      events_.push_back(std::move(value));
    }
    changed_.notify_all();
  }
  void finish() {
    {
      std::lock_guard l(lock_);
      finished_ = true;
    }
    changed_.notify_all();
  }
  bool isFinished() const {
    std::lock_guard l(lock_);
    return finished_;
  }

  // The next event, or nothing once the stream has finished and every event was read.
  std::optional<T> next() {
    std::unique_lock l(lock_);
    changed_.wait(l, [&] { return finished_ || !events_.empty(); });
    return takeLocked();
  }
  // As next(), but gives nothing when no event came within `limit` (the stream stays open).
  std::optional<T> next(std::chrono::nanoseconds limit) {
    std::unique_lock l(lock_);
    changed_.wait_for(l, limit, [&] { return finished_ || !events_.empty(); });
    return takeLocked();
  }
  // Waits at most `limit` for the end; true when the stream has finished.
  bool waitFinished(std::chrono::nanoseconds limit) const {
    std::unique_lock l(lock_);
    return changed_.wait_for(l, limit, [&] { return finished_; });
  }

private:
  std::optional<T> takeLocked() {
    if (events_.empty()) return std::nullopt;
    T value = std::move(events_.front());
    events_.pop_front();
    return value;
  }

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::deque<T> events_;
  bool finished_ = false;
};

}  // namespace quorvin
