// Executors of the kit. Every job is queued through `post`, which captures the
// poster's task-local values (see task_locals.h) so that the job sees them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "kit/core/foundation/task_locals.h"

namespace quorvin {

class Executor {
public:
  virtual ~Executor() = default;

  // Queues `job` with the caller's task-local values.
  void post(std::function<void()> job) { enqueue(TaskLocals::bind(std::move(job))); }

  // Queues `job` and gives a future of its result (or of its exception).
  template <class F>
  auto submit(F job) -> std::future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto result = task->get_future();
    post([task]() { (*task)(); });
    return result;
  }

protected:
  virtual void enqueue(std::function<void()> job) = 0;
};

// One worker thread that runs jobs one after another in the order they were posted.
// The destructor runs the jobs already queued, then joins the worker.
class SerialExecutor final : public Executor {
public:
  SerialExecutor();
  ~SerialExecutor() override;
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // True on the worker thread of this executor.
  bool isCurrent() const;

protected:
  void enqueue(std::function<void()> job) override;

private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

// Runs every job on a thread of its own that its caller does not wait for: for work
// that must go on after its caller stopped waiting for it. The threads belong to the
// process's worker set, which shutdown waits for, bounded. A job's captures must own
// what it uses.
class DetachedExecutor final : public Executor {
public:
  static DetachedExecutor& shared();

protected:
  void enqueue(std::function<void()> job) override;
};

}  // namespace quorvin
