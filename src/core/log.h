// Technical event log of the core library. Events name what happened and carry only
// technical fields (counts, error numbers, file names of our own); never dictated text,
// words, names or audio. The application installs its own sink at start (coreLogSink:
// the journal, and by name the product log); until it does, events go to standard error.
//
// The process has four log channels, each with one job:
// - the technical journal (quorvin::SystemLog, kit/core/foundation/system_log.h): every
//   technical line of the kit and the application, with subsystem and category, to the
//   writer the host installed (the systemd journal in the application) or standard
//   error; the kit ring and the core log write through it;
// - the kit ring (quorvin::Diagnostics, kit/core/foundation/diagnostics.h): the last 80
//   short German notes of the kit ("Speicher: ..."), for a diagnostics screen; each note
//   also goes to the journal;
// - the product log (MacDiagnosticLog, app/services/diagnostic_log.h): the last 200 fixed
//   event names of the application, kept in "diagnostics.log" for the problem report
//   (not in the journal);
// - this core log: events of the core library, which cannot see the application; its
//   sink sends them to the journal with their fields and to the product log by name.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murvel {

using LogFields = std::vector<std::pair<std::string, std::string>>;
using LogSink = std::function<void(std::string_view event, const LogFields& fields)>;

// Replaces the sink; an empty function restores standard error. Thread-safe.
void setLogSink(LogSink sink);

// Sends one event to the sink. Thread-safe; a sink that throws is ignored.
void logEvent(std::string_view event, LogFields fields = {});

}  // namespace murvel
