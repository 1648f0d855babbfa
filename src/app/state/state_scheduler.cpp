#include "app/state/state_scheduler.h"

#include <QCoreApplication>
#include <QTimer>

namespace murvel {

void QtStateScheduler::after(std::chrono::milliseconds delay, std::function<void()> task) {
  // Bound to the application object: a timer outlives any one caller, and the coroutines
  // it resumes check for themselves whether their owner is still there.
  QTimer::singleShot(delay, QCoreApplication::instance(), std::move(task));
}

void StateTask::finish() {
  if (finished_) return;
  finished_ = true;
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto h : waiters) h.resume();
}

}  // namespace murvel
