// Tokeniser, word tables and token-level readers of the German date finder.
#include <limits>
#include <unordered_map>

#include "kit/core/german/german_dates.h"

namespace quorvin::GermanDates {

namespace text = murvel::text;

namespace {

using Table = std::unordered_map<std::string, int, text::StringHash, std::equal_to<>>;

// Keys pass through text::nfc, so an umlaut written as one code point and one written as letter
// plus combining mark end up as the same bytes. emplace keeps the first value if a key is listed
// twice.
Table nfcTable(std::initializer_list<std::pair<const char*, int>> pairs) {
  Table t;
  for (const auto& [k, v] : pairs) t.emplace(text::nfc(k), v);
  return t;
}

// number() asks this table once digits have failed. It is a fixed list, not a grammar for number
// words: 0 to 24, then 30, 45 and 90, so "dreißig" reads as 30 and "vierzig" as no number. "ein",
// "eine" and "einer" count as 1, which lets duration() read "eine stunde" as 60 minutes.
const Table& numberWords() {
  static const Table t = nfcTable({
      {"null", 0}, {"eins", 1}, {"ein", 1}, {"eine", 1}, {"einer", 1}, {"zwei", 2}, {"drei", 3}, {"vier", 4},
      {"fünf", 5}, {"sechs", 6}, {"sieben", 7}, {"acht", 8}, {"neun", 9}, {"zehn", 10}, {"elf", 11},
      {"zwölf", 12}, {"dreizehn", 13}, {"vierzehn", 14}, {"fünfzehn", 15}, {"sechzehn", 16}, {"siebzehn", 17},
      {"achtzehn", 18}, {"neunzehn", 19}, {"zwanzig", 20}, {"einundzwanzig", 21}, {"zweiundzwanzig", 22},
      {"dreiundzwanzig", 23}, {"vierundzwanzig", 24}, {"dreißig", 30}, {"fünfundvierzig", 45}, {"neunzig", 90},
  });
  return t;
}

// Days count from 1 for Sunday to 7 for Saturday; both words for Saturday give 7.
const Table& weekdays() {
  static const Table t = nfcTable({{"sonntag", 1}, {"montag", 2}, {"dienstag", 3}, {"mittwoch", 4},
                                   {"donnerstag", 5}, {"freitag", 6}, {"samstag", 7}, {"sonnabend", 7}});
  return t;
}

const Table& months() {
  static const Table t = nfcTable({{"januar", 1}, {"jänner", 1}, {"februar", 2}, {"märz", 3}, {"april", 4},
                                   {"mai", 5}, {"juni", 6}, {"juli", 7}, {"august", 8}, {"september", 9},
                                   {"oktober", 10}, {"november", 11}, {"dezember", 12}});
  return t;
}

// Holds the "-en" form only, as in "am dritten Mai"; "dritte" finds nothing.
const Table& ordinals() {
  static const Table t = nfcTable({
      {"ersten", 1}, {"zweiten", 2}, {"dritten", 3}, {"vierten", 4}, {"fünften", 5}, {"sechsten", 6},
      {"siebten", 7}, {"achten", 8}, {"neunten", 9}, {"zehnten", 10}, {"elften", 11}, {"zwölften", 12},
      {"dreizehnten", 13}, {"vierzehnten", 14}, {"fünfzehnten", 15}, {"sechzehnten", 16}, {"siebzehnten", 17},
      {"achtzehnten", 18}, {"neunzehnten", 19}, {"zwanzigsten", 20}, {"einundzwanzigsten", 21},
      {"zweiundzwanzigsten", 22}, {"dreiundzwanzigsten", 23}, {"vierundzwanzigsten", 24},
      {"fünfundzwanzigsten", 25}, {"sechsundzwanzigsten", 26}, {"siebenundzwanzigsten", 27},
      {"achtundzwanzigsten", 28}, {"neunundzwanzigsten", 29}, {"dreißigsten", 30}, {"einunddreißigsten", 31},
  });
  return t;
}

// The values are DayPart enumerators in declaration order, morning 0 to night 4, and dayPartOf()
// casts them back. Reordering the enum silently changes what these words mean.
const Table& dayParts() {
  static const Table t = nfcTable({
      {"morgens", 0}, {"früh", 0}, {"vormittags", 0}, {"vormittag", 0}, {"mittags", 1}, {"mittag", 1},
      {"nachmittags", 2}, {"nachmittag", 2}, {"abends", 3}, {"abend", 3}, {"nachts", 4}, {"nacht", 4},
  });
  return t;
}

// Values are DayPart numbers as in dayParts(), cast back by mealOf().
const Table& meals() {
  static const Table t = nfcTable({{"frühstück", 0}, {"frühstücken", 0}, {"brunch", 0}, {"mittagessen", 1},
                                   {"mittagspause", 1}, {"abendessen", 3}, {"abendbrot", 3}, {"dinner", 3}});
  return t;
}

// Compares bytes and normalises nothing, so the key must already be lower-case and composed;
// number() composes its word itself. The length limit counts bytes, and an umlaut takes two of
// them in UTF-8.
std::optional<int> lookup(const Table& t, std::string_view key) {
  if (key.empty() || key.size() > 24) return std::nullopt;  // no table word is longer
  auto it = t.find(key);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

// Lets the readers look one to three tokens ahead without bounds checks: past the end they get an
// empty text that equals no keyword. The result refers into the token list, so the list must
// outlive it unchanged.
const std::string& at(const std::vector<Tok>& tokens, std::size_t i) {
  static const std::string empty;
  return i < tokens.size() ? tokens[i].lower : empty;
}

bool exists(const std::vector<Tok>& tokens, std::size_t i) { return i < tokens.size(); }

// Empty parts are dropped, so a trailing dot does no harm: "3.5." gives "3" and "5", and "3."
// gives the single part "3". The views point into s.
std::vector<std::string_view> splitAt(std::string_view s, std::string_view seps) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final part is closed as well.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
      if (i > start) parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// "halb", "dreiviertel" and "viertel" take an hour word or number from 1 to 24.
std::optional<int> hourOf(const std::vector<Tok>& tokens, std::size_t i) {
  if (!exists(tokens, i)) return std::nullopt;
  auto n = number(at(tokens, i));
  // The lower bound of 1 keeps the callers' *n - 1 from going below zero: "halb eins" gives 0:30
  // and "halb 24" gives 23:30.
  if (!n || *n < 1 || *n > 24) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace

std::optional<int> weekdayOf(std::string_view lower) { return lookup(weekdays(), lower); }
std::optional<int> monthOf(std::string_view lower) { return lookup(months(), lower); }
std::optional<int> ordinalOf(std::string_view lower) { return lookup(ordinals(), lower); }
std::optional<DayPart> dayPartOf(std::string_view lower) {
  auto v = lookup(dayParts(), lower);
  return v ? std::optional<DayPart>(static_cast<DayPart>(*v)) : std::nullopt;
}
std::optional<DayPart> mealOf(std::string_view lower) {
  auto v = lookup(meals(), lower);
  return v ? std::optional<DayPart>(static_cast<DayPart>(*v)) : std::nullopt;
}

// Collects letters and digits into tokens whose ranges are byte offsets into the given text. Dots
// and colons may stay inside, so "14:30" and "3.5." each arrive as one token for clock() and
// dateAt(), and "3." keeps its dot.
std::vector<Tok> Tok::split(std::string_view text) {
  std::vector<Tok> out;
  auto gs = text::graphemes(text);
  std::optional<std::size_t> open;
  // endIndex is exclusive. The token is cut from the original text, so hyphens and dots in between
  // are kept in raw.
  auto close = [&](std::size_t endIndex) {
    std::size_t s = gs[*open].start, e = gs[endIndex - 1].end;
    std::string raw(text.substr(s, e - s));
    out.push_back({raw, text::lowerKey(raw), {s, e}});
    open.reset();
  };
  for (std::size_t k = 0; k < gs.size(); ++k) {
    const text::Grapheme& c = gs[k];
    bool glue = false;
    if (open && k > 0 && text::isNumber(gs[k - 1].first)) {
      // A dot after a digit is kept whatever follows it, while a colon needs a digit on both
      // sides: "um 14: Treffen" yields "14".
      if (text::is(c, text, '.')) glue = true;
      if (text::is(c, text, ':') && k + 1 < gs.size() && text::isNumber(gs[k + 1].first)) glue = true;
    }
    if (text::isLetterOrDigit(c.first)) {
      if (!open) open = k;
    } else if (text::is(c, text, '-')) {
      // A hyphen belongs to an open token and is skipped outside one.
    } else if (glue) {
      // Dots and colons between digits stay inside the token.
    } else if (open) {
      close(k);
    }
  }
  // A token that reaches the end of the text has no separator to close it.
  if (open) close(gs.size());
  return out;
}

// Drops one trailing dot, then tries digits before number words, so "3.", "3" and "drei" all give
// 3. The value is not limited here; callers check their own range.
std::optional<std::int64_t> number(std::string_view word) {
  if (text::endsWith(word, ".")) word.remove_suffix(1);
  if (auto v = text::parseInt(word)) return v;
  if (auto v = lookup(numberWords(), text::nfc(word))) return *v;
  return std::nullopt;
}

// Needs exactly two parts and two-digit minutes: "9:05" gives 9 and 5, "9:5" gives nothing.
// "12.05" passes here and in dateAt() as well, so the meaning depends on which reader is asked
// first.
std::optional<std::pair<int, int>> clock(std::string_view word) {
  auto parts = splitAt(word, ":.");
  if (parts.size() != 2) return std::nullopt;
  auto h = text::parseInt(parts[0]), m = text::parseInt(parts[1]);
  if (!h || !m || *h < 0 || *h > 24 || *m < 0 || *m > 59 || text::graphemeLength(parts[1]) != 2) return std::nullopt;
  return std::pair<int, int>(static_cast<int>(*h), static_cast<int>(*m));
}

// Reads either one numeric token such as "3.5." or "3.5.24", or a day followed by a month name.
// Only the ranges 1 to 31 and 1 to 12 are checked, not whether the month has that day. last is the
// index of the final token used.
std::optional<DateRead> dateAt(std::size_t i, const std::vector<Tok>& tokens) {
  const std::string& t = at(tokens, i);
  auto parts = splitAt(t, ".");
  if (parts.size() == 2 || parts.size() == 3) {
    auto d = text::parseInt(parts[0]), m = text::parseInt(parts[1]);
    if (d && m && *d >= 1 && *d <= 31 && *m >= 1 && *m <= 12 && text::graphemeLength(parts[1]) <= 2) {
      std::optional<std::int64_t> year;
      if (parts.size() == 3) {
        // Years below 100 are taken as 2000 and later: 24 becomes 2024.
        if (auto y = text::parseInt(parts[2])) year = *y < 100 ? *y + 2000 : *y;
      }
      return DateRead{static_cast<int>(*d), static_cast<int>(*m), year, i};
    }
  }
  std::optional<int> day;
  std::string_view bare = text::trimCharactersOf(t, ".");
  // A number outside 1 to 31 leaves day empty and ends the read below; the ordinal table is asked
  // only when the token is not a number.
  if (auto d = text::parseInt(bare)) {
    if (*d >= 1 && *d <= 31) day = static_cast<int>(*d);
  } else if (auto o = ordinalOf(t)) {
    day = *o;
  }
  if (!day || *day < 1 || *day > 31) return std::nullopt;
  auto month = monthOf(at(tokens, i + 1));
  if (!exists(tokens, i + 1) || !month) return std::nullopt;
  if (exists(tokens, i + 2)) {
    // Only a number above 2000 is taken as the year, so in "3. Mai 14 Uhr" the 14 is left for
    // time().
    if (auto y = text::parseInt(at(tokens, i + 2)); y && *y > 2000) return DateRead{*day, *month, *y, i + 2};
  }
  return DateRead{*day, *month, std::nullopt, i + 1};
}

// Tries the forms from the most specific to a bare number. A bare "drei" is accepted as 3:00 even
// without "uhr", so the caller must judge whether a number stands for a time at all.
std::optional<TimeRead> time(std::size_t i, const std::vector<Tok>& tokens) {
  const std::string& t = at(tokens, i);
  if (auto c = clock(t)) return TimeRead{c->first, c->second, at(tokens, i + 1) == "uhr" ? i + 1 : i};
  if (t == "halb") {
    if (auto n = hourOf(tokens, i + 1)) return TimeRead{*n - 1, 30, at(tokens, i + 2) == "uhr" ? i + 2 : i + 1};
  }
  if (t == "viertel") {
    if (auto n = hourOf(tokens, i + 2)) {
      std::size_t last = at(tokens, i + 3) == "uhr" ? i + 3 : i + 2;
      // "viertel nach drei" is 3:15 and keeps the hour, with 24 folded to 0; "viertel vor drei"
      // below steps back to 2:45.
      if (at(tokens, i + 1) == "nach") return TimeRead{*n == 24 ? 0 : *n, 15, last};
      if (at(tokens, i + 1) == "vor") return TimeRead{*n - 1, 45, last};
    }
  }
  if (t == "dreiviertel") {
    // Counts towards the coming hour: "dreiviertel drei" is 2:45.
    if (auto n = hourOf(tokens, i + 1)) return TimeRead{*n - 1, 45, at(tokens, i + 2) == "uhr" ? i + 2 : i + 1};
  }
  if (auto n = number(t); n && *n >= 0 && *n <= 24) {
    std::size_t j = at(tokens, i + 1) == "uhr" ? i + 1 : i;
    int minutes = 0;
    std::size_t last = j;
    // Minutes are read only after "uhr": "14 Uhr 30" gives 14:30 and last = i + 2, while "14 30"
    // stays 14:00 and leaves the 30 unused.
    if (exists(tokens, j + 1) && at(tokens, j) == "uhr") {
      if (auto m = number(at(tokens, j + 1)); m && *m >= 0 && *m <= 59) {
        minutes = static_cast<int>(*m);
        last = j + 1;
      }
    }
    return TimeRead{*n == 24 ? 0 : static_cast<int>(*n), minutes, last};
  }
  return std::nullopt;
}

// a and b are the first and last token of a time phrase. True when the minutes were given in
// digits, as in "14:30" or "14 Uhr 30"; "vierzehn Uhr dreißig" gives false.
bool hasExactMinutes(std::size_t a, std::size_t b, const std::vector<Tok>& tokens) {
  if (!exists(tokens, a)) return false;
  const std::string& t = at(tokens, a);
  if (clock(t)) return true;
  // Must come before the digit test at the end: in "halb 3" the last token is the hour, not
  // minutes.
  if (t == "halb" || t == "viertel" || t == "dreiviertel") return false;
  if (a >= b || !exists(tokens, b)) return false;
  if (at(tokens, b) == "uhr") return false;
  return text::parseInt(at(tokens, b)).has_value();
}

// A leading "für" is optional and counted into the phrase through first. The result lies between 1
// and 1440 minutes, one full day.
std::optional<DurationRead> duration(std::size_t i, const std::vector<Tok>& tokens) {
  std::size_t s = i;
  static const std::string fuer = text::nfc("für");
  std::size_t e = at(tokens, i) == fuer ? i + 1 : i;
  if (!exists(tokens, e)) return std::nullopt;
  const std::string& t = at(tokens, e);
  if ((t == "anderthalb" || t == "eineinhalb") && exists(tokens, e + 1) &&
      text::startsWith(at(tokens, e + 1), "stunde"))
    return DurationRead{90, s, e + 1};
  // Needs its own branch, because the general one would read "eine" as 1, find "halbe" where the
  // unit belongs and give up.
  if ((t == "eine" || t == "ein") && exists(tokens, e + 2) && at(tokens, e + 1) == "halbe" &&
      at(tokens, e + 2) == "stunde")
    return DurationRead{30, s, e + 2};
  if (auto n = number(t); n && exists(tokens, e + 1)) {
    const std::string& unit = at(tokens, e + 1);
    std::int64_t minutes;
    if (text::startsWith(unit, "stunde")) {
      // Tested before multiplying, since signed overflow is undefined behaviour.
      if (*n > std::numeric_limits<std::int64_t>::max() / 60 || *n < std::numeric_limits<std::int64_t>::min() / 60)
        return std::nullopt;
      minutes = *n * 60;
    } else if (text::startsWith(unit, "minute")) {
      minutes = *n;
    } else {
      return std::nullopt;
    }
    // "24 Stunden" is exactly 1440 and passes; "25 Stunden" and "0 Minuten" do not. The cast to
    // int relies on this check.
    if (minutes >= 1 && minutes <= 1440) return DurationRead{static_cast<int>(minutes), s, e + 1};
  }
  return std::nullopt;
}

// Merges neighbouring token indices into one range that also covers the spaces between them: {1,
// 2, 3, 5} gives one range for tokens 1 to 3 and one for 5. The ordered set makes the output
// ascending.
std::vector<TextRange> ranges(const std::set<std::size_t>& used, const std::vector<Tok>& tokens) {
  std::vector<TextRange> out;
  std::optional<std::size_t> runStart, prev;
  for (std::size_t i : used) {
    // Indices ascend, so once one is past the end all later ones are too.
    if (i >= tokens.size()) break;
    if (prev && i == *prev + 1) {
      prev = i;
      continue;
    }
    if (runStart) out.push_back({tokens[*runStart].range.start, tokens[*prev].range.end});
    runStart = prev = i;
  }
  // The loop emits a run only when the next one begins, so the last run is added here.
  if (runStart) out.push_back({tokens[*runStart].range.start, tokens[*prev].range.end});
  return out;
}

}  // namespace quorvin::GermanDates
