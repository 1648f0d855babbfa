#include "kit/core/foundation/executor.h"

#include "base/worker_threads.h"

namespace quorvin {

SerialExecutor::SerialExecutor() : worker_([this] { run(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool SerialExecutor::isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

void SerialExecutor::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialExecutor::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

DetachedExecutor& DetachedExecutor::shared() {
  static DetachedExecutor instance;
  return instance;
}

void DetachedExecutor::enqueue(std::function<void()> job) { murvel::WorkerThreads::shared().start(std::move(job)); }

}  // namespace quorvin
