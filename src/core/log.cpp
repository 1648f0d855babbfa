#include "core/log.h"

#include <cstdio>
#include <mutex>

namespace murvel {

namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

void writeToStandardError(std::string_view event, const LogFields& fields) {
  std::string line = "murvel: ";
  line += event;
  for (const auto& [key, value] : fields) line += " " + key + "=" + value;
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  currentSink() = std::move(sink);
}

void logEvent(std::string_view event, LogFields fields) {
  LogSink sink;
  {
    std::lock_guard lock(sinkMutex());
    sink = currentSink();
  }
  try {
    if (sink)
      sink(event, fields);
    else
      writeToStandardError(event, fields);
  } catch (...) {
    // Logging must never end the operation that logs.
  }
}

}  // namespace murvel
