// Values that follow an operation into the work it hands to the kit's executors.
//
// A scope binds a value on the calling thread for its lifetime. Work queued through
// `Executor::post` (or wrapped with `TaskLocals::bind`) while the scope is open runs
// with the values current at the moment it was queued, on whatever thread runs it.
// Unrelated threads never see them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvin {

struct TaskLocalValues {
  std::optional<std::string> nameOverride;  // AppConfig::displayName
  std::optional<std::string> language;      // L10n::taskLanguage
};

class TaskLocals {
public:
  // The values of the calling thread (shared, immutable).
  static std::shared_ptr<const TaskLocalValues> current();

  // `work` with the calling thread's current values captured; running the result
  // installs them for the duration of the call and restores the runner's own afterwards.
  static std::function<void()> bind(std::function<void()> work);

  // Runs `work` with `values` installed on this thread.
  static void runWith(const std::shared_ptr<const TaskLocalValues>& values, const std::function<void()>& work);

  // Binds one or both values for the lifetime of the object; must end on the thread
  // that made it (a plain local variable does).
  class Scope {
  public:
    explicit Scope(TaskLocalValues values);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    std::shared_ptr<const TaskLocalValues> previous_;
  };
};

}  // namespace quorvin
