#include "kit/core/foundation/system_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace quorvin {

namespace {

std::atomic<int> gMinimum{static_cast<int>(LogLevel::debug)};

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<SystemLog::Sink>& sinkSlot() {
  static std::shared_ptr<SystemLog::Sink> sink;
  return sink;
}

std::shared_ptr<LogWriter>& writerSlot() {
  static std::shared_ptr<LogWriter> writer;
  return writer;
}

void writeStandardError(const LogEntry& e) {
  std::fprintf(stderr, "%s[%s] %s\n", e.subsystem.c_str(), e.category.c_str(), e.message.c_str());
}

}  // namespace

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void SystemLog::log(LogLevel level, std::string_view message) const {
  if (!isEnabled(level)) return;
  LogEntry entry{subsystem_, category_, level, std::string(message)};
  std::shared_ptr<Sink> sink;
  std::shared_ptr<LogWriter> writer;
  {
    std::lock_guard lock(sinkMutex());
    sink = sinkSlot();
    writer = writerSlot();
  }
  if (sink) (*sink)(entry);
  else if (writer) writer->write(entry);
  else writeStandardError(entry);
}

void SystemLog::setMinimumLevel(LogLevel level) { gMinimum = static_cast<int>(level); }
bool SystemLog::isEnabled(LogLevel level) { return static_cast<int>(level) <= gMinimum.load(); }

void SystemLog::installWriter(std::shared_ptr<LogWriter> writer) {
  std::lock_guard lock(sinkMutex());
  writerSlot() = std::move(writer);
}

void SystemLog::setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  sinkSlot() = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

}  // namespace quorvin
