// Short date and duration texts of the kit. Dates are written by ICU in the given
// locale with the system's calendar and time zone; `calendar` serves only the
// comparisons (same day, yesterday, same year, start of day). Words come from L10n.
#pragma once

#include <cstdint>
#include <string>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include "base/iso_date.h"

namespace quorvin {

class Format {
public:
  Format() = delete;
  using TimePoint = murvel::TimePoint;

  // The locale's short time style.
  static std::string time(TimePoint date, const icu::Locale& locale);
  // "<today | yesterday | d MMM>, <time>".
  static std::string dayAndTime(TimePoint date, TimePoint now, const icu::Calendar& calendar, const icu::Locale& locale);
  // Today, yesterday, else EEEE d MMMM (with y when the year differs from now's).
  static std::string dayHeading(TimePoint date, TimePoint now, const icu::Calendar& calendar, const icu::Locale& locale);
  // d MMMM, with y when the year differs from now's.
  static std::string dayMonth(TimePoint date, TimePoint now, const icu::Calendar& calendar, const icu::Locale& locale);
  // "just now" under 60 seconds (also for dates after now), else ICU's short relative text.
  static std::string relative(TimePoint date, TimePoint now, const icu::Locale& locale);
  // Whole days from the start of now's day to the start of date's day; 0 when negative.
  static std::int64_t daysUntil(TimePoint date, TimePoint now, const icu::Calendar& calendar);
  static std::string limitWarning(std::int64_t secondsLeft);
  // "m:ss" of max(0, floor(seconds)), plain ASCII digits.
  static std::string clock(double seconds);
  // The spoken form of a paused recording's elapsed time.
  static std::string pausedAccessibility(std::int64_t seconds);
  // The spoken length of a recording ("funk.duration.*" texts).
  static std::string spokenDuration(std::int64_t seconds);
};

}  // namespace quorvin
