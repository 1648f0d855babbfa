#include "core/workspace/workspace_save_queue.h"

#include <utility>

namespace murvel {

WorkspaceSaveQueue::WorkspaceSaveQueue(MurvelStore& store, SavedHandler onSaved)
    : store_(store), onSaved_(std::move(onSaved)), worker_([this] { run(); }) {}

WorkspaceSaveQueue::~WorkspaceSaveQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

std::uint64_t WorkspaceSaveQueue::submit(MurvelWorkspaceData workspace) {
  std::uint64_t number;
  {
    std::lock_guard lock(mutex_);
    waiting_ = std::move(workspace);
    number = ++queued_;
  }
  wake_.notify_all();
  return number;
}

bool WorkspaceSaveQueue::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queued_;
  done_.wait(lock, [&] { return finished_ >= target; });
  // A later save that reached the file holds this one's changes too.
  return durable_ >= target;
}

std::uint64_t WorkspaceSaveQueue::durable() const {
  std::lock_guard lock(mutex_);
  return durable_;
}

void WorkspaceSaveQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return waiting_.has_value() || stopping_; });
    // Stopping still writes what waits: the last edits before the end must reach the file.
    if (!waiting_) return;
    std::optional<MurvelWorkspaceData> taken = std::move(waiting_);
    waiting_.reset();
    const std::uint64_t number = queued_;
    lock.unlock();
    const bool ok = store_.save(*taken);
    // Freed outside the lock: a large history takes a while.
    taken.reset();
    if (onSaved_) onSaved_(number, ok);
    lock.lock();
    finished_ = number;
    if (ok) durable_ = number;
    done_.notify_all();
  }
}

}  // namespace murvel
