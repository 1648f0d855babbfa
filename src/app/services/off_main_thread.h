// Running blocking work off the main thread for a main-thread coroutine:
//
//   auto future = startOffMainThread([engine] { return engine->work(); });
//   auto outcome = co_await future;
//   auto value = takeResult(std::move(outcome));
//
// The work runs on Qt's thread pool; the coroutine resumes on the main thread and
// takeResult gives the work's value or rethrows its exception.
//
// Keep the work (and anything else with a destructor) out of the co_await expression
// itself: g++ 12 can destroy temporaries of a co_await expression twice, which frees
// shared state early. Start the work in its own statement, as above.
#pragma once

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QtConcurrent/QtConcurrent>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace murvel {

template <class R>
struct OffMainThreadOutcome {
  std::exception_ptr error;
  std::optional<R> value;
};

template <>
struct OffMainThreadOutcome<void> {
  std::exception_ptr error;
};

template <class F>
auto startOffMainThread(F work) -> QFuture<OffMainThreadOutcome<std::invoke_result_t<F&>>> {
  using R = std::invoke_result_t<F&>;
  return QtConcurrent::run([work = std::move(work)]() mutable {
    OffMainThreadOutcome<R> o;
    try {
      if constexpr (std::is_void_v<R>) work();
      else o.value.emplace(work());
    } catch (...) {
      o.error = std::current_exception();
    }
    return o;
  });
}

template <class R>
R takeResult(OffMainThreadOutcome<R> outcome) {
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) return std::move(*outcome.value);
}

}  // namespace murvel
