#include "kit/core/foundation/system_log.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include <systemd/sd-journal.h>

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

bool journalListens() {
  static const bool listens = ::access("/run/systemd/journal/socket", W_OK) == 0;
  return listens;
}

void writeJournal(const LogEntry& e) {
  if (journalListens()) {
    int r = sd_journal_send("MESSAGE=%s", e.message.c_str(), "PRIORITY=%d", static_cast<int>(e.level),
                            "SUBSYSTEM=%s", e.subsystem.c_str(), "CATEGORY=%s", e.category.c_str(),
                            "SYSLOG_IDENTIFIER=%s", e.subsystem.c_str(), nullptr);
    if (r >= 0) return;
  }
  std::fprintf(stderr, "%s[%s] %s\n", e.subsystem.c_str(), e.category.c_str(), e.message.c_str());
}

}  // namespace

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void SystemLog::log(LogLevel level, std::string_view message) const {
  if (!isEnabled(level)) return;
  LogEntry entry{subsystem_, category_, level, std::string(message)};
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(sinkMutex());
    sink = sinkSlot();
  }
  if (sink) (*sink)(entry);
  else writeJournal(entry);
}

void SystemLog::setMinimumLevel(LogLevel level) { gMinimum = static_cast<int>(level); }
bool SystemLog::isEnabled(LogLevel level) { return static_cast<int>(level) <= gMinimum.load(); }

void SystemLog::setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  sinkSlot() = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

}  // namespace quorvin
