// The system log of the kit: entries go to the writer the host installed (the
// platform library's journal writer in the application), or to standard error where
// none is. Messages are technical only.
// What each log channel of the process is for: core/log.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvin {

enum class LogLevel { debug = 7, info = 6, notice = 5, error = 3, fault = 2 };  // syslog priorities

struct LogEntry {
  std::string subsystem;
  std::string category;
  LogLevel level;
  std::string message;
};

// Where entries go unless a sink replaces them.
class LogWriter {
public:
  virtual ~LogWriter() = default;
  virtual void write(const LogEntry& entry) = 0;
};

class SystemLog {
public:
  SystemLog(std::string subsystem, std::string category);

  void log(LogLevel level, std::string_view message) const;
  void info(std::string_view message) const { log(LogLevel::info, message); }
  void error(std::string_view message) const { log(LogLevel::error, message); }

  // Entries less severe than `level` are dropped (default: debug, so all are kept).
  static void setMinimumLevel(LogLevel level);
  static bool isEnabled(LogLevel level);
  // The host's writer; nullptr returns to standard error.
  static void installWriter(std::shared_ptr<LogWriter> writer);
  // Replaces where entries go; nullptr restores the installed writer. For tests.
  using Sink = std::function<void(const LogEntry&)>;
  static void setSink(Sink sink);

private:
  std::string subsystem_;
  std::string category_;
};

}  // namespace quorvin
