// Finds the day, clock time and duration that a German dictated text names
// («morgen um halb drei», «am 3. Mai», «nächsten Freitag abends», «für zwei Stunden»),
// with the text ranges that expressed them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/german/calendar.h"
#include "base/text.h"

namespace quorvin::GermanDates {

namespace text = murvel::text;

using murvel::text::TextRange;

enum class DayPart { morning, noon, afternoon, evening, night };

struct Tok {
  std::string text;
  std::string lower;
  TextRange range;

  static std::vector<Tok> split(std::string_view text);
};

struct Found {
  std::optional<TimePoint> day;       // always a start of day in the calendar
  std::optional<int> hour;            // 0 ... 23, after the hour rule
  int minute = 0;
  std::optional<int> durationMinutes;
  std::vector<TextRange> ranges;      // byte ranges of the searched text, ascending

  bool hasTime() const { return hour.has_value(); }
  std::optional<TimePoint> start(TimePoint now, const Calendar& calendar) const;
  bool operator==(const Found&) const = default;
};

std::optional<Found> find(std::string_view text, TimePoint now, const Calendar& calendar);

// The token-level readers under `find`. Indices past the end read as empty text.
struct DateRead {
  int day;
  int month;
  std::optional<std::int64_t> year;
  std::size_t last;
};
struct TimeRead {
  int hour;
  int minute;
  std::size_t last;
};
struct DurationRead {
  int minutes;
  std::size_t first;
  std::size_t last;
};

std::optional<std::int64_t> number(std::string_view word);
std::optional<std::pair<int, int>> clock(std::string_view word);
std::optional<DateRead> dateAt(std::size_t i, const std::vector<Tok>& tokens);
std::optional<TimeRead> time(std::size_t i, const std::vector<Tok>& tokens);
bool hasExactMinutes(std::size_t a, std::size_t b, const std::vector<Tok>& tokens);
std::optional<DurationRead> duration(std::size_t i, const std::vector<Tok>& tokens);
std::vector<TextRange> ranges(const std::set<std::size_t>& used, const std::vector<Tok>& tokens);

// The word tables (lower-case keys).
std::optional<int> weekdayOf(std::string_view lower);
std::optional<int> monthOf(std::string_view lower);
std::optional<int> ordinalOf(std::string_view lower);
std::optional<DayPart> dayPartOf(std::string_view lower);
std::optional<DayPart> mealOf(std::string_view lower);

}  // namespace quorvin::GermanDates
