// Threads that work on after whoever started them stopped waiting (late work a time
// limit gave up on, a background sync, a worker that ended its own owner). They are
// owned here instead of detached, so that shutdown can wait for them, for a bounded
// time: what is still running after that ends with the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace murvel {

class WorkerThreads {
public:
  // One set per process, as its threads are: the application waits for them as it ends.
  static WorkerThreads& shared();

  WorkerThreads();
  // Waits for nothing: threads still running are left to the end of the process.
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Runs `work` on a new thread owned by this set. Exceptions leaving `work` are dropped.
  void start(std::function<void()> work);
  // Takes over `thread`, which must be the calling thread (a worker that can no longer
  // be joined by its owner because the owner is ending on it).
  void adoptCurrent(std::thread thread);

  // Waits at most `bound` for the owned threads to end and joins those that did.
  // Returns how many still run.
  std::size_t joinAll(std::chrono::milliseconds bound);
  // Threads owned and not yet joined.
  std::size_t running();

  struct Shared;

private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace murvel
