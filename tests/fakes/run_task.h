// Runs a main-thread coroutine to its end in a nested event loop and gives its result or
// rethrows its exception (QCoro::waitFor of this QCoro version never returns when the
// coroutine throws).
#pragma once

#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace murvel::testing {

template <class T>
T runTask(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  auto body = [&](QCoro::Task<T>& t) -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>)
        co_await t;
      else
        value = co_await t;
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto runner = body(task);
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace murvel::testing
