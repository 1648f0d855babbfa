// Waiting in a main-thread coroutine for a future of one of the engine services.
#pragma once

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QFutureWatcher>

#include <stdexcept>

namespace murvel {

// Ends when the future has finished. A future that its service cancels (the service is
// going away) has no result to read, so the wait ends with an error instead.
template <class T>
QCoro::Task<> finishedServiceFuture(QFuture<T> future) {
  QFutureWatcher<T> watcher;
  watcher.setFuture(future);
  if (!future.isFinished()) co_await qCoro(&watcher, &QFutureWatcherBase::finished);
  if (future.isCanceled()) throw std::runtime_error("the service ended without an answer");
}

}  // namespace murvel
