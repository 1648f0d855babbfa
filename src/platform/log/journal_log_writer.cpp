#include "platform/log/journal_log_writer.h"

#include <unistd.h>

#include <cstdio>

#include <systemd/sd-journal.h>

namespace murvel {

namespace {

bool journalListens() {
  static const bool listens = ::access("/run/systemd/journal/socket", W_OK) == 0;
  return listens;
}

}  // namespace

void JournalLogWriter::write(const quorvin::LogEntry& e) {
  if (journalListens()) {
    int r = sd_journal_send("MESSAGE=%s", e.message.c_str(), "PRIORITY=%d", static_cast<int>(e.level),
                            "SUBSYSTEM=%s", e.subsystem.c_str(), "CATEGORY=%s", e.category.c_str(),
                            "SYSLOG_IDENTIFIER=%s", e.subsystem.c_str(), nullptr);
    if (r >= 0) return;
  }
  std::fprintf(stderr, "%s[%s] %s\n", e.subsystem.c_str(), e.category.c_str(), e.message.c_str());
}

}  // namespace murvel
