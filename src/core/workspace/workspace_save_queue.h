// Writes workspace saves on a worker thread, so that the caller's thread only pays for
// the copy it hands over.
//
// Saves are numbered in the order they are queued. One worker writes them, newest
// last: a save queued while another is written replaces any older one still waiting
// (it holds all of that one's changes), so a burst of edits costs one or two writes and
// an earlier save is never written after a later one. A save counts as done once the
// store's atomic write (fsync and rename) has returned; only then is it reported.
//
// The destructor writes what is still waiting before it returns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/workspace/workspace_data.h"
#include "core/workspace/workspace_store.h"

namespace murvel {

class WorkspaceSaveQueue {
public:
  // Called on the worker after each write with the number of the newest save it holds
  // and whether it reached the file.
  using SavedHandler = std::function<void(std::uint64_t, bool)>;

  // From now on only the worker calls `store` (it must outlive the queue).
  explicit WorkspaceSaveQueue(MurvelStore& store, SavedHandler onSaved = {});
  ~WorkspaceSaveQueue();
  WorkspaceSaveQueue(const WorkspaceSaveQueue&) = delete;
  WorkspaceSaveQueue& operator=(const WorkspaceSaveQueue&) = delete;

  // Queues `workspace` for writing and returns its number (counting from 1).
  std::uint64_t submit(MurvelWorkspaceData workspace);

  // Waits until every save queued so far has been written or has failed; true when the
  // newest one reached the file (also when nothing was ever queued).
  bool flush();

  // The number of the newest save that reached the file; 0 for none.
  std::uint64_t durable() const;

private:
  void run();

  MurvelStore& store_;
  SavedHandler onSaved_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::optional<MurvelWorkspaceData> waiting_;
  std::uint64_t queued_ = 0;    // number of the newest save queued
  std::uint64_t finished_ = 0;  // number of the newest save written or failed
  std::uint64_t durable_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace murvel
