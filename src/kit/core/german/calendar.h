// The caller's calendar: Gregorian, in one time zone. Every date rule of the German
// text operations reckons days, weekdays and clock times through it, so a caller (and
// every test) decides the time zone. Operations that would leave the representable
// range of instants give none.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/iso_date.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace quorvin {

using murvel::TimePoint;

class Calendar {
public:
  // A Gregorian calendar in the named time zone ("Europe/Berlin"); an unknown name
  // gives UTC.
  static Calendar gregorian(std::string_view timeZoneId);
  // The system's time zone.
  static Calendar current();

  Calendar(const Calendar&);
  Calendar& operator=(const Calendar&);
  ~Calendar();

  // The first moment of the day that holds `t`.
  TimePoint startOfDay(TimePoint t) const;
  std::optional<TimePoint> addingDays(TimePoint t, std::int64_t days) const;
  std::optional<TimePoint> addingYears(TimePoint t, std::int64_t years) const;
  int weekday(TimePoint t) const;     // 1 = Sunday ... 7 = Saturday
  int dayOfMonth(TimePoint t) const;
  int month(TimePoint t) const;       // 1 ... 12
  std::int64_t year(TimePoint t) const;
  // Midnight of the given date; days past the month's end roll over (31 April is
  // 1 May). None when the date lies outside the representable range.
  std::optional<TimePoint> date(std::int64_t year, std::int64_t month, std::int64_t day) const;
  bool sameDay(TimePoint a, TimePoint b) const;
  // Whether both lie in the same week, weeks starting on Monday.
  bool sameWeekMondayFirst(TimePoint a, TimePoint b) const;
  // hour:minute:00 on the day of `day`; a time skipped by a clock change moves to
  // the next valid time, a repeated time takes its first occurrence.
  std::optional<TimePoint> settingTime(TimePoint day, int hour, int minute) const;

private:
  explicit Calendar(std::unique_ptr<icu::Calendar> proto);
  std::unique_ptr<icu::Calendar> make(TimePoint t, bool& ok) const;
  // `amount` of `field` added in this calendar; nothing when it does not fit or fails.
  std::optional<TimePoint> adding(TimePoint t, int field, std::int64_t amount) const;
  TimePoint computeStartOfDay(TimePoint t) const;
  std::unique_ptr<icu::Calendar> proto_;
  // The last start of day asked for: the date finder asks for the same one again and again.
  mutable std::mutex memoMutex_;
  mutable std::array<std::optional<std::pair<TimePoint, TimePoint>>, 4> startOfDayMemo_;
  mutable std::size_t memoNext_ = 0;
};

}  // namespace quorvin
