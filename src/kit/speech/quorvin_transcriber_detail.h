// Shared by the source files of the hybrid transcriber.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/deadline.h"
#include "kit/core/foundation/system_log.h"

namespace quorvin::detail {

template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
};

// The work's outcome (value or error) when it ends within `limit`, else nothing; the
// work is never cancelled and a late outcome is dropped.
template <class T>
std::optional<Outcome<T>> runWithin(std::chrono::nanoseconds limit, std::function<T()> work) {
  return Deadline::value<Outcome<T>>(limit, nullptr, [work = std::move(work)] {
    Outcome<T> o;
    try {
      o.value = work();
    } catch (...) {
      o.error = std::current_exception();
    }
    return o;
  });
}

inline void append(std::vector<float>& to, const std::vector<float>& samples) {
  to.insert(to.end(), samples.begin(), samples.end());
}

inline const SystemLog& speechLog() {
  static const SystemLog log(AppConfig::logSubsystem(), "speech");
  return log;
}

}  // namespace quorvin::detail
