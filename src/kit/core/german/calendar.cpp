/*
 * Answers day, week, month and clock-time questions about instants in one time zone by way of ICU.
 * One configured ICU calendar serves as a prototype; queries set an instant or date fields on a
 * clone of it and read the answer there, so const calls leave the prototype unchanged. Starts of
 * day pass through a small memo behind a mutex, which the day and week comparisons use too.
 * Instants reach ICU as milliseconds, and results are range-checked on the way back.
 */
#include "kit/core/german/calendar.h"

#include <chrono>
#include <cmath>
#include <string>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace quorvin {

namespace {

// Instants are nanoseconds in 64 bits: about the years 1678 to 2262.
constexpr double kMaxMillis = 9.2e12;

std::optional<UDate> toUDate(TimePoint t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return static_cast<UDate>(ms);
}

std::optional<TimePoint> fromUDate(UDate d) {
  // Also turns away NaN and infinity. The bound leaves room for the conversion: 9.2e12 ms is
  // 9.2e18 ns, just under the 64-bit limit of about 9.223e18.
  if (!std::isfinite(d) || std::fabs(d) > kMaxMillis) return std::nullopt;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
      std::chrono::milliseconds(static_cast<std::int64_t>(std::floor(d)))));
}

std::unique_ptr<icu::Calendar> makeProto(icu::TimeZone* zone) {
  UErrorCode status = U_ZERO_ERROR;
  // The calendar takes ownership of zone, so callers must not delete it afterwards.
  auto cal = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
  }
  cal->setFirstDayOfWeek(UCAL_MONDAY);
  cal->setMinimalDaysInFirstWeek(1);
  // Takes effect only in lenient mode, which also lets date roll 31 April over to 1 May.
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  cal->setLenient(true);
  return cal;
}

bool fits32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

Calendar::Calendar(std::unique_ptr<icu::Calendar> proto) : proto_(std::move(proto)) {}
Calendar::Calendar(const Calendar& o) : proto_(o.proto_->clone()) {}
Calendar& Calendar::operator=(const Calendar& o) {
  if (this != &o) {
    proto_.reset(o.proto_->clone());
    // The remembered starts of day belong to the old time zone and could be wrong under the new
    // one.
    std::lock_guard<std::mutex> lock(memoMutex_);
    startOfDayMemo_ = {};
  }
  return *this;
}
// Defined here because the header only forward-declares icu::Calendar, and unique_ptr needs the
// complete type to delete it.
Calendar::~Calendar() = default;

Calendar Calendar::gregorian(std::string_view timeZoneId) {
  icu::UnicodeString id = icu::UnicodeString::fromUTF8(
      icu::StringPiece(timeZoneId.data(), static_cast<int32_t>(timeZoneId.size())));
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(id);
  // ICU returns its unknown zone rather than null for a name it does not recognise. createTimeZone
  // hands over ownership, so that zone is deleted before GMT takes its place.
  if (*zone == icu::TimeZone::getUnknown()) {
    delete zone;
    zone = icu::TimeZone::getGMT()->clone();
  }
  return Calendar(makeProto(zone));
}

Calendar Calendar::current() { return Calendar(makeProto(icu::TimeZone::createDefault())); }

std::unique_ptr<icu::Calendar> Calendar::make(TimePoint t, bool& ok) const {
  std::unique_ptr<icu::Calendar> c(proto_->clone());
  UErrorCode status = U_ZERO_ERROR;
  c->setTime(*toUDate(t), status);
  ok = U_SUCCESS(status);
  return c;
}

TimePoint Calendar::startOfDay(TimePoint t) const {
  {
    std::lock_guard<std::mutex> lock(memoMutex_);
    for (const auto& m : startOfDayMemo_)
      if (m && m->first == t) return m->second;
  }
  // Computed with the lock released, so two threads may work out the same t at once; both store
  // the same answer. The four slots are overwritten in turn, oldest first.
  TimePoint out = computeStartOfDay(t);
  std::lock_guard<std::mutex> lock(memoMutex_);
  startOfDayMemo_[memoNext_] = std::pair<TimePoint, TimePoint>(t, out);
  memoNext_ = (memoNext_ + 1) % startOfDayMemo_.size();
  return out;
}

TimePoint Calendar::computeStartOfDay(TimePoint t) const {
  bool ok = false;
  auto c = make(t, ok);
  UErrorCode status = U_ZERO_ERROR;
  int32_t y = c->get(UCAL_EXTENDED_YEAR, status), m = c->get(UCAL_MONTH, status), d = c->get(UCAL_DATE, status);
  // Clearing drops the time of day as well, so the date alone resolves to midnight, or to the next
  // valid time where a clock change skips midnight.
  c->clear();
  c->set(UCAL_EXTENDED_YEAR, y);
  c->set(UCAL_MONTH, m);
  c->set(UCAL_DATE, d);
  UDate out = c->getTime(status);
  if (U_FAILURE(status) || !ok) return t;
  return fromUDate(out).value_or(t);
}

std::optional<TimePoint> Calendar::adding(TimePoint t, int field, std::int64_t amount) const {
  if (!fits32(amount)) return std::nullopt;
  bool ok = false;
  auto c = make(t, ok);
  UErrorCode status = U_ZERO_ERROR;
  // ICU adds by calendar field and keeps the clock time, so a day across a clock change may last
  // 23 or 25 hours. A year added to 29 February gives 28 February in a common year.
  c->add(static_cast<UCalendarDateFields>(field), static_cast<int32_t>(amount), status);
  UDate out = c->getTime(status);
  if (U_FAILURE(status) || !ok) return std::nullopt;
  return fromUDate(out);
}

std::optional<TimePoint> Calendar::addingDays(TimePoint t, std::int64_t days) const {
  return adding(t, UCAL_DATE, days);
}

std::optional<TimePoint> Calendar::addingYears(TimePoint t, std::int64_t years) const {
  return adding(t, UCAL_YEAR, years);
}

int Calendar::weekday(TimePoint t) const {
  bool ok = false;
  auto c = make(t, ok);
  UErrorCode status = U_ZERO_ERROR;
  return c->get(UCAL_DAY_OF_WEEK, status);
}

int Calendar::dayOfMonth(TimePoint t) const {
  bool ok = false;
  auto c = make(t, ok);
  UErrorCode status = U_ZERO_ERROR;
  return c->get(UCAL_DATE, status);
}

int Calendar::month(TimePoint t) const {
  bool ok = false;
  auto c = make(t, ok);
  UErrorCode status = U_ZERO_ERROR;
  return c->get(UCAL_MONTH, status) + 1;
}

std::int64_t Calendar::year(TimePoint t) const {
  bool ok = false;
  auto c = make(t, ok);
  UErrorCode status = U_ZERO_ERROR;
  return c->get(UCAL_EXTENDED_YEAR, status);
}

std::optional<TimePoint> Calendar::date(std::int64_t year, std::int64_t month, std::int64_t day) const {
  // Far outside the range of instants anyway; keeps the fields within int32.
  if (year < -100000 || year > 100000 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::unique_ptr<icu::Calendar> c(proto_->clone());
  c->clear();
  c->set(UCAL_EXTENDED_YEAR, static_cast<int32_t>(year));
  c->set(UCAL_MONTH, static_cast<int32_t>(month - 1));
  c->set(UCAL_DATE, static_cast<int32_t>(day));
  UErrorCode status = U_ZERO_ERROR;
  UDate out = c->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(out);
}

bool Calendar::sameDay(TimePoint a, TimePoint b) const { return startOfDay(a) == startOfDay(b); }

bool Calendar::sameWeekMondayFirst(TimePoint a, TimePoint b) const {
  auto weekStart = [this](TimePoint t) -> std::optional<TimePoint> {
    int back = (weekday(t) + 5) % 7;  // Monday 0 ... Sunday 6
    auto d = addingDays(startOfDay(t), -back);
    // Adding days keeps the clock time, so the result is brought back to that day's first moment
    // in case the starting day did not begin at midnight.
    return d ? std::optional<TimePoint>(startOfDay(*d)) : std::nullopt;
  };
  auto wa = weekStart(a), wb = weekStart(b);
  return wa && wb && *wa == *wb;
}

std::optional<TimePoint> Calendar::settingTime(TimePoint day, int hour, int minute) const {
  bool ok = false;
  auto c = make(day, ok);
  UErrorCode status = U_ZERO_ERROR;
  int32_t y = c->get(UCAL_EXTENDED_YEAR, status), m = c->get(UCAL_MONTH, status), d = c->get(UCAL_DATE, status);
  c->clear();
  c->set(UCAL_EXTENDED_YEAR, y);
  c->set(UCAL_MONTH, m);
  c->set(UCAL_DATE, d);
  c->set(UCAL_HOUR_OF_DAY, hour);
  c->set(UCAL_MINUTE, minute);
  c->set(UCAL_SECOND, 0);
  UDate out = c->getTime(status);
  if (U_FAILURE(status) || !ok) return std::nullopt;
  return fromUDate(out);
}

}  // namespace quorvin
