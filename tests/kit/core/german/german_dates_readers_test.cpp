/*
 * Checks the steps that read German dates, times and durations out of text. The tokenizer splits
 * text into words with byte ranges, and the readers start at a token index and return the value
 * together with the index of the last token used. That index tells how far a phrase reaches, and
 * the final step turns token indices back into ranges of the original text. Most cases are tables
 * that include inputs to be refused.
 */
#include <gtest/gtest.h>

#include "kit/core/german/german_dates.h"

namespace quorvin::GermanDates {

namespace text = murvel::text;
namespace {

std::vector<std::string> lowers(std::string_view text) {
  std::vector<std::string> out;
  for (const Tok& t : Tok::split(text)) out.push_back(t.lower);
  return out;
}

// Builds tokens without the tokenizer, so a reader is tested on exactly these words. Their ranges
// are empty, which makes them unfit for tests that look at positions.
std::vector<Tok> toks(std::initializer_list<const char*> words) {
  std::vector<Tok> out;
  for (const char* w : words) out.push_back({w, text::lowercased(w), {}});
  return out;
}

TEST(GermanDateTokens, SplitsAtSeparatorsButKeepsDatesTimesAndHyphens) {
  // A final dot stays on "3.5." but is dropped from "Mai.", and a hyphen is kept inside a word or
  // number but not in front: "-5" gives "5".
  struct Case {
    const char* text;
    std::vector<std::string> lower;
  } cases[] = {
      {"Am 3.5. um 14:30 Uhr, E-Mail!", {"am", "3.5.", "um", "14:30", "uhr", "e-mail"}},
      {"12:", {"12"}},
      {"Mai.", {"mai"}},
      {"-5", {"5"}},
      {"14.30 und 3.5.2025", {"14.30", "und", "3.5.2025"}},
      {"14-16 Uhr", {"14-16", "uhr"}},
      {"Übermorgen\r\nFRÜH", {"übermorgen", "früh"}},
      {"", {}},
      {" , ; ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(lowers(c.text), c.lower) << c.text;
}

TEST(GermanDateTokens, RangesAreByteRangesOfTheText) {
  std::string text = "Grüße am 3. Mai";
  auto t = Tok::split(text);
  ASSERT_EQ(t.size(), 4u);
  // "Grüße" is five characters but seven bytes, so counting characters would shift the later
  // ranges too.
  EXPECT_EQ(text.substr(t[0].range.start, t[0].range.length()), "Grüße");
  EXPECT_EQ(text.substr(t[2].range.start, t[2].range.length()), "3.");
}

TEST(GermanDateReaders, Number) {
  // Digits may carry a final dot or a plus sign. Number words are covered in part: 23 is read as a
  // word, 25 is not. A number too large for 64 bits gives no value.
  struct Case {
    const char* word;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"3.", 3}, {"drei", 3}, {"dreiundzwanzig", 23}, {"25", 25}, {"fünfundzwanzig", std::nullopt},
      {"neunzig", 90}, {"99999999999999999999999", std::nullopt}, {"", std::nullopt}, {"+4", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(number(c.word), c.value) << c.word;
}

TEST(GermanDateReaders, Clock) {
  using P = std::pair<int, int>;
  // Minutes need two digits, so "9.5" isn't a time. 24:00 is accepted as the end of a day, but 25
  // hours, 60 minutes or a third part are refused.
  struct Case {
    const char* word;
    std::optional<P> value;
  } cases[] = {
      {"14.30.", P{14, 30}}, {"14:30", P{14, 30}}, {"9.5", std::nullopt}, {"24:00", P{24, 0}},
      {"25:00", std::nullopt}, {"14:30:00", std::nullopt}, {"7:60", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(clock(c.word), c.value) << c.word;
}

TEST(GermanDateReaders, DateAt) {
  // The tuple holds day, month, year and last token index. A two-digit year becomes 2025 from
  // "25". As a separate token, 1999 isn't taken as the year and the index stays on the month,
  // though "3.5.1999" does take it. An unreadable year is dropped without losing day and month.
  struct Case {
    std::vector<Tok> tokens;
    std::optional<std::tuple<int, int, std::optional<std::int64_t>, std::size_t>> read;
  } cases[] = {
      {toks({"3.5."}), std::tuple{3, 5, std::nullopt, 0}},
      {toks({"03.05.25"}), std::tuple{3, 5, 2025, 0}},
      {toks({"3.5.1999"}), std::tuple{3, 5, 1999, 0}},
      {toks({"3.", "Mai", "2025"}), std::tuple{3, 5, 2025, 2}},
      {toks({"3.", "Mai", "1999"}), std::tuple{3, 5, std::nullopt, 1}},
      {toks({"dritten", "Mai"}), std::tuple{3, 5, std::nullopt, 1}},
      {toks({"32.", "Mai"}), std::nullopt},
      {toks({"3.13."}), std::nullopt},
      {toks({"3."}), std::nullopt},
      {toks({"dritten"}), std::nullopt},
      {toks({"3.5.99999999999999999999"}), std::tuple{3, 5, std::nullopt, 0}},
  };
  for (const Case& c : cases) {
    auto r = dateAt(0, c.tokens);
    // Stops before the dereference below when one side has a value and the other doesn't; when
    // both are empty, the row is done.
    ASSERT_EQ(r.has_value(), c.read.has_value()) << c.tokens[0].text;
    if (!r) continue;
    EXPECT_EQ(std::tuple(r->day, r->month, r->year, r->last), *c.read) << c.tokens[0].text;
  }
}

TEST(GermanDateReaders, SpokenAndWrittenTimes) {
  // "halb" and "dreiviertel" count towards the named hour: "halb drei" is 2:30, "dreiviertel acht"
  // is 7:45. Before one o'clock the hour wraps to 0, and 24 also becomes 0. A following "Uhr"
  // belongs to the phrase and moves the last index.
  struct Case {
    std::vector<Tok> tokens;
    std::optional<std::tuple<int, int, std::size_t>> read;
  } cases[] = {
      {toks({"halb", "eins"}), std::tuple{0, 30, 1}},
      {toks({"halb", "drei", "Uhr"}), std::tuple{2, 30, 2}},
      {toks({"viertel", "vor", "eins"}), std::tuple{0, 45, 2}},
      {toks({"Viertel", "nach", "drei"}), std::tuple{3, 15, 2}},
      {toks({"viertel", "nach", "zwölf"}), std::tuple{12, 15, 2}},
      {toks({"viertel", "nach", "24"}), std::tuple{0, 15, 2}},
      {toks({"viertel", "acht"}), std::nullopt},
      {toks({"dreiviertel", "acht", "Uhr"}), std::tuple{7, 45, 2}},
      {toks({"24"}), std::tuple{0, 0, 0}},
      {toks({"14:30", "Uhr"}), std::tuple{14, 30, 1}},
      {toks({"acht", "Uhr", "zwanzig"}), std::tuple{8, 20, 2}},
      {toks({"acht"}), std::tuple{8, 0, 0}},
      {toks({"10"}), std::tuple{10, 0, 0}},
      {toks({"25"}), std::nullopt},
      {toks({"halb"}), std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = time(0, c.tokens);
    ASSERT_EQ(r.has_value(), c.read.has_value()) << c.tokens[0].text << " " << c.tokens.size();
    if (!r) continue;
    EXPECT_EQ(std::tuple(r->hour, r->minute, r->last), *c.read) << c.tokens[0].text;
  }
}

TEST(GermanDateReaders, Durations) {
  // The tuple holds minutes, first and last index; a leading "für" is part of the phrase. Accepted
  // lengths here run up to 24 hours, 1440 minutes, while 25 hours and 0 minutes are refused. The
  // row with the largest 64-bit number would overflow if it were multiplied by 60 unchecked.
  struct Case {
    std::vector<Tok> tokens;
    std::optional<std::tuple<int, std::size_t, std::size_t>> read;
  } cases[] = {
      {toks({"für", "anderthalb", "Stunden"}), std::tuple{90, 0, 2}},
      {toks({"eineinhalb", "Stunden"}), std::tuple{90, 0, 1}},
      {toks({"eine", "halbe", "Stunde"}), std::tuple{30, 0, 2}},
      {toks({"eine", "halbe", "Stunden"}), std::nullopt},
      {toks({"90", "Minuten"}), std::tuple{90, 0, 1}},
      {toks({"für", "zwei", "Stunden"}), std::tuple{120, 0, 2}},
      {toks({"24", "Stunden"}), std::tuple{1440, 0, 1}},
      {toks({"25", "Stunden"}), std::nullopt},
      {toks({"0", "Minuten"}), std::nullopt},
      {toks({"9223372036854775807", "Stunden"}), std::nullopt},
      {toks({"drei", "Tage"}), std::nullopt},
      {toks({"für"}), std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = duration(0, c.tokens);
    // The modulo picks the second word, or the first again when there is just one, so the message
    // never indexes past the tokens.
    ASSERT_EQ(r.has_value(), c.read.has_value()) << c.tokens[0].text << " " << c.tokens[1 % c.tokens.size()].text;
    if (!r) continue;
    EXPECT_EQ(std::tuple(r->minutes, r->first, r->last), *c.read);
  }
}

TEST(GermanDateReaders, ExactMinutes) {
  // The two indices are the first and last token of a time phrase. Minutes count as exact when
  // written in digits, so "dreißig" and "halb" don't, and neither does a bare hour. An index past
  // the end gives false.
  EXPECT_TRUE(hasExactMinutes(0, 2, toks({"5", "Uhr", "30"})));
  EXPECT_FALSE(hasExactMinutes(0, 2, toks({"5", "Uhr", "dreißig"})));
  EXPECT_FALSE(hasExactMinutes(0, 1, toks({"halb", "sechs"})));
  EXPECT_TRUE(hasExactMinutes(0, 0, toks({"5:30"})));
  EXPECT_FALSE(hasExactMinutes(0, 1, toks({"5", "Uhr"})));
  EXPECT_FALSE(hasExactMinutes(3, 3, toks({"5"})));
}

TEST(GermanDateReaders, RangesJoinConsecutiveTokens) {
  std::string text = "Morgen, um 5 und dann";
  auto t = Tok::split(text);
  // Indices 0 to 2 are neighbours and join into one range, which includes the comma and spaces
  // between them. The missing index 3, "und", starts a new range at "dann".
  auto r = ranges({0, 1, 2, 4}, t);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(text.substr(r[0].start, r[0].length()), "Morgen, um 5");
  EXPECT_EQ(text.substr(r[1].start, r[1].length()), "dann");
}

}  // namespace
}  // namespace quorvin::GermanDates
