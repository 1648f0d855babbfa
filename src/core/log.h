// Technical event log of the core library. Events name what happened and carry only
// technical fields (counts, error numbers, file names of our own); never dictated text,
// words, names or audio. The application installs its own sink (the journal); until it
// does, events go to standard error.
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
