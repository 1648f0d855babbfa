/*
 * Converts clock instants to and from ISO 8601 text and seconds held as a double. Text is written
 * from the instant floored to seconds. Reading goes by fixed positions up to the seconds, then
 * takes an optional fraction and a mandatory zone, and checks the calendar and the clock's range
 * last.
 */
#include "base/iso_date.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace murvel {

using namespace std::chrono;

TimePoint wholeSeconds(TimePoint t) {
  return time_point_cast<TimePoint::duration>(floor<seconds>(t));
}

std::string formatIsoDate(TimePoint t) {
  // Floor rounds towards the past before 1970 too: half a second before the epoch prints as
  // 1969-12-31T23:59:59Z, where truncation would give 1970.
  auto secs = floor<seconds>(t);
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{days};
  hh_mm_ss hms{secs - days};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

namespace {

// Reads exactly n ASCII digits and writes out only on success, so a caller may use the number only
// after a true result.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::optional<TimePoint> parseIsoDate(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The length test stands before the first direct index, and short-circuiting keeps the later
  // ones in bounds. Twenty characters is the shortest form: nineteen up to the seconds plus a "Z".
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A point needs at least one digit after it. The digits are skipped and do not reach the
    // result.
    if (pos == start) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // "+01:30" gives 90 and "-01:30" gives -90. The offset is subtracted below to reach UTC, so
    // 10:00:00+01:30 becomes 08:30:00Z.
    offsetMinutes = (oh * 60 + om) * (s[pos] == '+' ? 1 : -1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // A leap second, 60, is accepted and rolls over in the sum: 23:59:60 becomes 00:00:00 of the
  // next day.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  auto t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{se} - minutes{offsetMinutes};
  // The clock counts nanoseconds in 64 bits (about 1677 to 2262): a date outside that
  // span has no TimePoint, and converting it would overflow.
  constexpr auto earliest = ceil<seconds>(TimePoint::min().time_since_epoch());
  constexpr auto latest = floor<seconds>(TimePoint::max().time_since_epoch());
  if (t.time_since_epoch() < earliest || t.time_since_epoch() > latest) return std::nullopt;
  return time_point_cast<TimePoint::duration>(t);
}

double secondsSince1970(TimePoint t) {
  return duration<double>(t.time_since_epoch()).count();
}

TimePoint fromSecondsSince1970(double s) {
  // Saturate: a stored value far out of range must not overflow the clock's ticks.
  constexpr double limit = 9.0e9;  // about year 2255, well inside int64 nanoseconds
  // This must come before the clamps: an infinity becomes 0, not the limit.
  if (!std::isfinite(s)) s = 0;
  if (s > limit) s = limit;
  if (s < -limit) s = -limit;
  return TimePoint{duration_cast<TimePoint::duration>(duration<double>(s))};
}

}  // namespace murvel
