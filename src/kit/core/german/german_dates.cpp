// The scan of the German date finder: readings in a fixed order, the hour rule and
// the start instant of what was found.
#include "kit/core/german/german_dates.h"

#include <unordered_map>

namespace quorvin::GermanDates {

namespace text = murvel::text;

namespace {

// Literals with umlauts, in the normal form of the token texts.
const std::string& nfcLiteral(const char* literal) {
  // Built once, on first use. The lookup below throws for a literal that is not in the list, so a
  // new umlaut word used in a comparison must be added here too.
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> t;
    for (const char* w : {"übermorgen", "früh", "nächsten", "nächster", "nächst", "über", "für"})
      t.emplace(w, text::nfc(w));
    return t;
  }();
  return table.at(literal);
}

// The state of one pass over the tokens. find fills it by position, so a new or moved member needs
// the same change there; tokens and calendar are references and must outlive it.
struct Scan {
  const std::vector<Tok>& tokens;
  const Calendar& calendar;
  TimePoint today;
  Found found;
  std::set<std::size_t> used;
  bool timeTaken = false;
  int acceptedHour = 0;
  bool exactMinutes = false;
  std::optional<DayPart> dayPart;
  std::optional<DayPart> mealPart;

  // An index past the end reads as an empty string, so look-aheads such as at(i + 2) need no
  // bounds check.
  const std::string& at(std::size_t i) const {
    static const std::string empty;
    return i < tokens.size() ? tokens[i].lower : empty;
  }
  const std::string& before(std::size_t i) const {
    static const std::string empty;
    return i == 0 ? empty : at(i - 1);
  }
  void mark(std::size_t a, std::size_t b) {
    for (std::size_t k = a; k <= b; ++k) used.insert(k);
  }
  void accept(int h, int m, std::size_t from, std::size_t markFrom, std::size_t e) {
    // The hour is kept aside because a day part read later can still shift it. from is where the
    // time itself starts; markFrom may lie one token earlier to take in the preposition.
    acceptedHour = h;
    found.minute = m;
    mark(markFrom, e);
    exactMinutes = hasExactMinutes(from, e, tokens);
    timeTaken = true;
  }

  void weekday(std::size_t i) {
    const std::string& prev = before(i);
    if (prev == "wegen" || prev == nfcLiteral("über") || prev == "seit") return;
    int target = *weekdayOf(at(i));
    bool modifier = prev == nfcLiteral("nächsten") || prev == nfcLiteral("nächster") || prev == "kommenden" ||
                    prev == "kommender" || prev == "diesen" || prev == "dieser";
    bool further = modifier && text::startsWith(prev, nfcLiteral("nächst"));
    // Anchor index, as a signed value: before the first token it reads as empty.
    long anchor = static_cast<long>(i) - (modifier ? 2 : 1);
    bool anchorIsAm = anchor >= 0 && at(static_cast<std::size_t>(anchor)) == "am";
    // With "am nächsten Montag" from token 0, i is 2 and anchor is 0, so marking starts at "am";
    // without "am" it starts one after the anchor.
    std::size_t start = static_cast<std::size_t>(anchorIsAm ? anchor : anchor + 1);
    // From Wednesday (4) to Monday (2) this is (-2 + 7) % 7 = 5 days. The same weekday gives 0,
    // which becomes 7, so today is not chosen.
    int ahead = ((target - calendar.weekday(today)) % 7 + 7) % 7;
    if (ahead == 0) ahead = 7;
    std::optional<TimePoint> day = calendar.addingDays(today, ahead);
    if (day) *day = calendar.startOfDay(*day);
    // On a Wednesday, "nächsten Freitag" is 2 days ahead and still in this week, so it moves on to
    // 9; "nächsten Montag" already lies in the next week and stays at 5.
    if (day && further && calendar.sameWeekMondayFirst(*day, today)) {
      day = calendar.addingDays(*day, 7);
      if (day) *day = calendar.startOfDay(*day);
    }
    found.day = day;
    mark(start, i);
  }

  // Returns the next index.
  std::size_t date(std::size_t i, const DateRead& read) {
    const std::string& prev = before(i);
    std::size_t start = (prev == "am" || prev == "den") ? i - 1 : i;
    std::int64_t year = read.year ? *read.year : calendar.year(today);
    auto d = calendar.date(year, read.month, read.day);
    // 31 April rolls over to 1 May, so the day no longer matches; the reading is dropped unmarked
    // and the scan goes on at the next token.
    if (!d || calendar.dayOfMonth(*d) != read.day) return i + 1;
    // today is a start of day, so a yearless date that falls today keeps this year and only
    // earlier ones move to the next.
    if (!read.year && *d < today) {
      if (auto later = calendar.addingYears(*d, 1)) d = later;
    }
    found.day = d;
    mark(start, read.last);
    return read.last + 1;
  }

  std::optional<TimePoint> daysAhead(std::int64_t n) {
    auto d = calendar.addingDays(today, n);
    if (d) *d = calendar.startOfDay(*d);
    return d;
  }

  // Returns the next index.
  std::size_t step(std::size_t i) {
    // The first reading that fits takes the tokens, so the order of the checks matters. Over the
    // whole scan a later day, day part or duration replaces an earlier one, while the first time
    // and the first meal stand.
    const std::string& t = at(i);
    if (t == "heute") {
      found.day = today;
      mark(i, i);
      return i + 1;
    }
    if (t == nfcLiteral("übermorgen")) {
      found.day = daysAhead(2);
      mark(i, i);
      return i + 1;
    }
    if (t == "morgen" && before(i) != "am" && before(i) != "guten") {
      found.day = daysAhead(1);
      mark(i, i);
      return i + 1;
    }
    if (weekdayOf(t)) {
      weekday(i);
      return i + 1;
    }
    if (auto read = dateAt(i, tokens)) return date(i, *read);
    if (t == "in") {
      const std::string& unit = at(i + 2);
      if (auto n = number(at(i + 1)); n && i + 1 < tokens.size() && (unit == "tagen" || unit == "tag")) {
        found.day = daysAhead(*n);
        mark(i, i + 2);
        return i + 3;
      }
      if ((at(i + 1) == "einer" || at(i + 1) == "1") && unit == "woche") {
        found.day = daysAhead(7);
        mark(i, i + 2);
        return i + 3;
      }
    }
    bool preposition = t == "um" || t == "ab" || t == "von";
    if (preposition && !timeTaken) {
      if (auto read = time(i + 1, tokens)) {
        accept(read->hour, read->minute, i + 1, i, read->last);
        std::size_t e = read->last;
        if (at(e + 1) == "bis") {
          if (auto until = time(e + 2, tokens)) {
            // 14:00 to 15:30 gives 90 minutes; an end at or before the start gives 0.
            int minutes = (until->hour * 60 + until->minute) - (read->hour * 60 + read->minute);
            found.durationMinutes = minutes > 0 ? minutes : 0;
            mark(e + 1, until->last);
            return until->last + 1;
          }
        }
        return e + 1;
      }
    }
    if (!preposition && !timeTaken) {
      // Without a preposition a bare number is not enough: the token must pass clock, or the
      // reading must end in "uhr".
      if (auto read = time(i, tokens); read && (clock(t) || at(read->last) == "uhr")) {
        accept(read->hour, read->minute, i, i, read->last);
        return read->last + 1;
      }
    }
    // A meal only steers the hour, and only when no day part is found; its word is not marked as
    // used.
    if (auto meal = mealOf(t)) {
      if (!mealPart) mealPart = meal;
      return i + 1;
    }
    if (auto part = dayPartOf(t)) {
      dayPart = part;
      mark(i, i);
      if (t == nfcLiteral("früh") && !found.day && before(i) == "morgen") found.day = daysAhead(1);
      return i + 1;
    }
    if (auto d = duration(i, tokens)) {
      found.durationMinutes = d->minutes;
      mark(d->first, d->last);
      return d->last + 1;
    }
    return i + 1;
  }

  int hourRule() const {
    int h = acceptedHour;
    std::optional<DayPart> part = dayPart ? dayPart : mealPart;
    int out = h;
    if (!part) {
      // With neither day part nor meal, 5 becomes 17 and 7 stays 7.
      if (h >= 1 && h <= 6 && !exactMinutes) out = h + 12;
    } else {
      switch (*part) {
        case DayPart::morning: out = h == 12 ? 0 : h; break;
        case DayPart::noon: out = h < 6 ? h + 12 : h; break;
        case DayPart::afternoon:
        case DayPart::evening: out = h < 12 ? h + 12 : h; break;
        // At night 12 becomes 0, 11 becomes 23 and 2 stays 2.
        case DayPart::night: out = h == 12 ? 0 : (h >= 6 && h <= 11 ? h + 12 : h); break;
      }
    }
    return ((out % 24) + 24) % 24;
  }
};

}  // namespace

std::optional<Found> find(std::string_view text, TimePoint now, const Calendar& calendar) {
  std::vector<Tok> tokens = Tok::split(text);
  if (tokens.empty()) return std::nullopt;
  Scan scan{tokens, calendar, calendar.startOfDay(now), {}, {}, false, 0, false, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < tokens.size();) i = scan.step(i);
  if (!scan.found.day && !scan.timeTaken) return std::nullopt;
  // Waits until the scan is over, since a day part or meal may follow the time it applies to.
  if (scan.timeTaken) scan.found.hour = scan.hourRule();
  scan.found.ranges = ranges(scan.used, tokens);
  return scan.found;
}

std::optional<TimePoint> Found::start(TimePoint now, const Calendar& calendar) const {
  if (!day && !hour) return std::nullopt;
  if (!day) {
    auto c = calendar.settingTime(calendar.startOfDay(now), *hour, minute);
    if (!c) return std::nullopt;
    // Strictly later: a time equal to now already moves to the next day.
    if (*c > now) return c;
    return calendar.addingDays(*c, 1);
  }
  if (!hour) return day;
  int h = *hour;
  if (calendar.sameDay(*day, now) && h < 12) {
    auto c = calendar.settingTime(*day, h, minute);
    // With now at 15:00, hour 8 today has passed and becomes 20.
    if (c && *c < now) h += 12;
  }
  return calendar.settingTime(*day, h, minute);
}

}  // namespace quorvin::GermanDates
