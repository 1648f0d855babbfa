#include "kit/core/foundation/format.h"

#include <limits>

#include <cmath>
#include <cstdio>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include "base/text.h"
#include "kit/core/foundation/l10n.h"

namespace quorvin {

namespace {

UDate toUDate(Format::TimePoint t) {
  using namespace std::chrono;
  return static_cast<UDate>(duration_cast<milliseconds>(t.time_since_epoch()).count());
}

// The locale's best pattern for a set of fields.
std::string withSkeleton(Format::TimePoint date, const char* skeleton, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return {};
  icu::UnicodeString pattern = gen->getBestPattern(icu::UnicodeString(skeleton), status);
  if (U_FAILURE(status)) return {};
  icu::SimpleDateFormat fmt(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString out;
  fmt.format(toUDate(date), out);
  return murvel::text::toUtf8(out);
}

std::unique_ptr<icu::Calendar> at(const icu::Calendar& calendar, Format::TimePoint t) {
  std::unique_ptr<icu::Calendar> c(calendar.clone());
  UErrorCode status = U_ZERO_ERROR;
  c->setTime(toUDate(t), status);
  return c;
}

bool sameDay(const icu::Calendar& a, const icu::Calendar& b) {
  UErrorCode s = U_ZERO_ERROR;
  return a.get(UCAL_ERA, s) == b.get(UCAL_ERA, s) && a.get(UCAL_EXTENDED_YEAR, s) == b.get(UCAL_EXTENDED_YEAR, s) &&
         a.get(UCAL_DAY_OF_YEAR, s) == b.get(UCAL_DAY_OF_YEAR, s) && U_SUCCESS(s);
}

int yearOf(const icu::Calendar& c) {
  UErrorCode s = U_ZERO_ERROR;
  return c.get(UCAL_EXTENDED_YEAR, s);
}

enum class Day { today, yesterday, other };

Day whichDay(Format::TimePoint date, Format::TimePoint now, const icu::Calendar& calendar) {
  auto d = at(calendar, date);
  auto n = at(calendar, now);
  if (sameDay(*d, *n)) return Day::today;
  UErrorCode s = U_ZERO_ERROR;
  n->add(UCAL_DATE, -1, s);
  if (U_SUCCESS(s) && sameDay(*d, *n)) return Day::yesterday;
  return Day::other;
}

// Midnight of the calendar's day of `t`, in milliseconds.
std::unique_ptr<icu::Calendar> startOfDay(const icu::Calendar& calendar, Format::TimePoint t) {
  auto c = at(calendar, t);
  UErrorCode s = U_ZERO_ERROR;
  int y = c->get(UCAL_EXTENDED_YEAR, s), doy = c->get(UCAL_DAY_OF_YEAR, s);
  c->clear();
  c->set(UCAL_EXTENDED_YEAR, y);
  c->set(UCAL_DAY_OF_YEAR, doy);
  return c;
}

}  // namespace

std::string Format::time(TimePoint date, const icu::Locale& locale) {
  std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  if (!fmt) return {};
  icu::UnicodeString out;
  fmt->format(toUDate(date), out);
  return murvel::text::toUtf8(out);
}

std::string Format::dayAndTime(TimePoint date, TimePoint now, const icu::Calendar& calendar, const icu::Locale& locale) {
  std::string day;
  switch (whichDay(date, now, calendar)) {
    case Day::today: day = L10n::string(L10n::key("day.today")); break;
    case Day::yesterday: day = L10n::string(L10n::key("day.yesterday")); break;
    case Day::other: day = withSkeleton(date, "dMMM", locale); break;
  }
  return day + ", " + time(date, locale);
}

std::string Format::dayHeading(TimePoint date, TimePoint now, const icu::Calendar& calendar, const icu::Locale& locale) {
  switch (whichDay(date, now, calendar)) {
    case Day::today: return L10n::string(L10n::key("day.today"));
    case Day::yesterday: return L10n::string(L10n::key("day.yesterday"));
    case Day::other: break;
  }
  bool otherYear = yearOf(*at(calendar, date)) != yearOf(*at(calendar, now));
  return withSkeleton(date, otherYear ? "EEEEdMMMMy" : "EEEEdMMMM", locale);
}

std::string Format::dayMonth(TimePoint date, TimePoint now, const icu::Calendar& calendar, const icu::Locale& locale) {
  bool otherYear = yearOf(*at(calendar, date)) != yearOf(*at(calendar, now));
  return withSkeleton(date, otherYear ? "dMMMMy" : "dMMMM", locale);
}

std::string Format::relative(TimePoint date, TimePoint now, const icu::Locale& locale) {
  if (now - date < std::chrono::seconds(60)) return L10n::string(L10n::key("time.justNow"));
  UErrorCode s = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(locale, s));
  if (U_FAILURE(s)) return {};
  // The largest unit in which the two moments differ, counted from now towards the date.
  cal->setTime(toUDate(now), s);
  const UDate target = toUDate(date);
  const std::pair<UCalendarDateFields, URelativeDateTimeUnit> units[] = {
      {UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},   {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
      {UCAL_DATE, UDAT_REL_UNIT_DAY},      {UCAL_HOUR, UDAT_REL_UNIT_HOUR},     {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
      {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
  };
  int amount = 0;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  for (const auto& [field, u] : units) {
    // fieldDifference advances the calendar by the whole units it counts.
    int diff = cal->fieldDifference(target, field, s);
    if (U_FAILURE(s)) return {};
    if (diff != 0) {
      amount = diff;
      unit = u;
      break;
    }
  }
  icu::RelativeDateTimeFormatter fmt(locale, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, s);
  if (U_FAILURE(s)) return {};
  icu::UnicodeString out;
  fmt.format(static_cast<double>(amount), unit, out, s);
  if (U_FAILURE(s)) return {};
  return murvel::text::toUtf8(out);
}

std::int64_t Format::daysUntil(TimePoint date, TimePoint now, const icu::Calendar& calendar) {
  auto from = startOfDay(calendar, now);
  auto to = startOfDay(calendar, date);
  UErrorCode s = U_ZERO_ERROR;
  UDate target = to->getTime(s);
  if (U_FAILURE(s)) return 0;
  int days = from->fieldDifference(target, UCAL_DATE, s);
  if (U_FAILURE(s) || days < 0) return 0;
  return days;
}

std::string Format::limitWarning(std::int64_t secondsLeft) {
  return L10n::format(L10n::key("recording.limitWarning"), {secondsLeft});
}

std::string Format::clock(double seconds) {
  double whole = std::floor(seconds);
  // A stored duration may be any number: saturate, since converting a double past the
  // int64 range is undefined.
  std::int64_t s = !(whole > 0) ? 0 : whole >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                                       : static_cast<std::int64_t>(whole);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld:%02d", static_cast<long long>(s / 60), static_cast<int>(s % 60));
  return buffer;
}

std::string Format::pausedAccessibility(std::int64_t seconds) {
  std::int64_t s = seconds < 0 ? 0 : seconds;
  if (s > 59 && s % 60 != 0)
    return L10n::format(L10n::key("recording.paused.a11y.minutesSeconds"), {s / 60, s % 60});
  if (s > 59) return L10n::format(L10n::key("recording.paused.a11y.minutes"), {s / 60});
  return L10n::format(L10n::key("recording.paused.a11y"), {s});
}

std::string Format::spokenDuration(std::int64_t seconds) {
  std::int64_t s = seconds < 0 ? 0 : seconds;
  if (seconds > 59 && s % 60 != 0) return L10n::format(L10n::key("funk.duration.minutesSeconds"), {s / 60, s % 60});
  if (seconds > 59) return L10n::format(L10n::key("funk.duration.minutes"), {s / 60});
  return L10n::format(L10n::key("funk.duration.seconds"), {s});
}

}  // namespace quorvin
