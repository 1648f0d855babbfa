// ISO 8601 internet date-times in whole seconds UTC ("2026-03-01T09:30:00Z").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace murvel {

// Wall-clock instants as stored in files: whole seconds are what survives a save.
using TimePoint = std::chrono::system_clock::time_point;

// Drops the fraction of a second (towards the past).
TimePoint wholeSeconds(TimePoint t);

// "YYYY-MM-DDTHH:MM:SSZ"; fractions are dropped.
std::string formatIsoDate(TimePoint t);

// Reads "YYYY-MM-DDTHH:MM:SSZ", also with a fraction (".123") or a numeric offset
// ("+01:00"), which other writers produce. Anything else gives nullopt.
std::optional<TimePoint> parseIsoDate(std::string_view text);

// Seconds since 1970 as a double (the form some files use), and back.
double secondsSince1970(TimePoint t);
TimePoint fromSecondsSince1970(double seconds);

}  // namespace murvel
