/*
 * Builds one journal line per event, the name followed by each field as key=value in the order
 * given: an event "a" with fields x=1 and y=2 is logged as "a x=1 y=2".
 */
#include "app/engine/core_log_sink.h"

#include <string>

#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/system_log.h"

namespace murvel {

LogSink coreLogSink(std::function<MacDiagnosticLog*()> diagnostics) {
  return [diagnostics = std::move(diagnostics)](std::string_view event, const LogFields& fields) {
    std::string message(event);
    for (const auto& [key, value] : fields) message += " " + key + "=" + value;
    quorvin::SystemLog(quorvin::AppConfig::logSubsystem(), "core").info(message);
    // The diagnostic log keeps fixed event names only.
    if (MacDiagnosticLog* log = diagnostics ? diagnostics() : nullptr) log->record(event);
  };
}

}  // namespace murvel
