// Where the technical events of the core library (workspace store, sync, language
// models) go in the application: to the journal with their fields, and by name to the
// diagnostic log that the problem report shows.
#pragma once

#include "app/engine/diagnostic_log.h"
#include "core/log.h"

namespace murvel {

// A sink for setLogSink; `diagnostics` must outlive it.
LogSink coreLogSink(MacDiagnosticLog& diagnostics);

}  // namespace murvel
