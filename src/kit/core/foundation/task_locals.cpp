/*
 * Keeps the current task values in a thread-local pointer to an immutable snapshot. bind captures
 * the snapshot when work is wrapped, and runWith installs it on the running thread, then puts that
 * thread's own back. Scopes and runs nest, so they must end in reverse order of opening.
 */
#include "kit/core/foundation/task_locals.h"

namespace quorvin {

namespace {

const std::shared_ptr<const TaskLocalValues>& emptyValues() {
  static const auto empty = std::make_shared<const TaskLocalValues>();
  return empty;
}

// The pointer is per thread; what it points to is shared with the work queued under it.
thread_local std::shared_ptr<const TaskLocalValues> tCurrent;

class Install {
public:
  explicit Install(std::shared_ptr<const TaskLocalValues> values) : previous_(std::move(tCurrent)) {
    tCurrent = std::move(values);
  }
  ~Install() { tCurrent = std::move(previous_); }
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

private:
  std::shared_ptr<const TaskLocalValues> previous_;
};

}  // namespace

std::shared_ptr<const TaskLocalValues> TaskLocals::current() { return tCurrent ? tCurrent : emptyValues(); }

std::function<void()> TaskLocals::bind(std::function<void()> work) {
  return [values = current(), work = std::move(work)]() { runWith(values, work); };
}

void TaskLocals::runWith(const std::shared_ptr<const TaskLocalValues>& values, const std::function<void()>& work) {
  // Destroyed when work() returns or throws, so the runner's own values come back either way.
  Install installed(values);
  work();
}

TaskLocals::Scope::Scope(TaskLocalValues values) : previous_(tCurrent) {
  tCurrent = std::make_shared<const TaskLocalValues>(std::move(values));
}

TaskLocals::Scope::~Scope() { tCurrent = std::move(previous_); }

}  // namespace quorvin
