// Where the technical events of the core library (workspace store, sync, language
// models) go in the application: to the journal with their fields, and by name to the
// diagnostic log that the problem report shows.
#pragma once

#include <functional>

#include "app/services/diagnostic_log.h"
#include "core/log.h"

namespace murvel {

// A sink for setLogSink. `diagnostics` gives the diagnostic log at each event, or nothing
// while there is none yet (then the journal alone has the event); any thread.
LogSink coreLogSink(std::function<MacDiagnosticLog*()> diagnostics);

}  // namespace murvel
