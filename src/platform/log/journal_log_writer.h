// The kit's system log into the systemd journal, with SUBSYSTEM and CATEGORY fields,
// or standard error where no journal listens.
#pragma once

#include "kit/core/foundation/system_log.h"

namespace murvel {

class JournalLogWriter : public quorvin::LogWriter {
public:
  void write(const quorvin::LogEntry& entry) override;
};

}  // namespace murvel
