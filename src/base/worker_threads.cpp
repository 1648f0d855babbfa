#include "base/worker_threads.h"

#include <algorithm>
#include <utility>

namespace murvel {

struct WorkerThreads::Shared {
  struct Entry {
    std::thread thread;
    bool finished = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Entry>> entries;

  void finish(const std::shared_ptr<Entry>& entry) {
    {
      std::lock_guard lock(mutex);
      entry->finished = true;
    }
    changed.notify_all();
  }

  // Joins the threads that marked themselves finished: they are past their work.
  void reapLocked(std::vector<std::thread>& out) {
    auto done = std::stable_partition(entries.begin(), entries.end(), [](const auto& e) { return !e->finished; });
    for (auto it = done; it != entries.end(); ++it)
      if ((*it)->thread.joinable()) out.push_back(std::move((*it)->thread));
    entries.erase(done, entries.end());
  }
};

namespace {

// Marks the adopted thread finished once it has left everything it ran, thread-local
// destructors included up to this one.
struct FinishOnExit {
  std::shared_ptr<WorkerThreads::Shared> shared;
  std::shared_ptr<WorkerThreads::Shared::Entry> entry;
  ~FinishOnExit() {
    if (shared) shared->finish(entry);
  }
};
thread_local FinishOnExit finishOnExit;

void joinEach(std::vector<std::thread>& threads) {
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

}  // namespace

WorkerThreads& WorkerThreads::shared() {
  static WorkerThreads set;
  return set;
}

WorkerThreads::WorkerThreads() : shared_(std::make_shared<Shared>()) {}

WorkerThreads::~WorkerThreads() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->reapLocked(finished);
    // What still runs keeps `shared_` alive through its own reference.
    for (auto& e : shared_->entries)
      if (e->thread.joinable()) e->thread.detach();
  }
  joinEach(finished);
}

void WorkerThreads::start(std::function<void()> work) {
  auto entry = std::make_shared<Shared::Entry>();
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->reapLocked(finished);
    // The thread marks itself finished under the same lock, so it cannot be reaped
    // before its std::thread is stored.
    entry->thread = std::thread([shared = shared_, entry, work = std::move(work)] {
      try {
        work();
      } catch (...) {
      }
      shared->finish(entry);
    });
    shared_->entries.push_back(entry);
  }
  joinEach(finished);
}

void WorkerThreads::adoptCurrent(std::thread thread) {
  auto entry = std::make_shared<Shared::Entry>();
  entry->thread = std::move(thread);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->entries.push_back(entry);
  }
  finishOnExit.shared = shared_;
  finishOnExit.entry = entry;
}

std::size_t WorkerThreads::joinAll(std::chrono::milliseconds bound) {
  std::vector<std::thread> finished;
  std::size_t left;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait_for(lock, bound, [&] {
      return std::all_of(shared_->entries.begin(), shared_->entries.end(), [](const auto& e) { return e->finished; });
    });
    shared_->reapLocked(finished);
    left = shared_->entries.size();
  }
  joinEach(finished);
  return left;
}

std::size_t WorkerThreads::running() {
  std::lock_guard lock(shared_->mutex);
  return shared_->entries.size();
}

}  // namespace murvel
