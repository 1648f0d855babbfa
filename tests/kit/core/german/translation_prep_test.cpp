/*
 * Checks the preparation of German text for translation: colloquial clock times become digits, and
 * a text is handed to a translator line by line. The translator is a callback, so the tests can
 * record its calls and let it fail.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "kit/core/german/translation_prep.h"

namespace quorvin::TranslationPrep {
namespace {

// «halb drei» is half an hour before three, hence 2:30, and hours before one wrap to twelve: «halb
// eins» is 12:30. «viertel acht» means 7:15 but is converted only after «um». A following noun, as
// in «halb acht Leute», blocks the change, while «Uhr» does not.
TEST(TranslationPrep, ClockTimes) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"Wir treffen uns um halb drei.", "Wir treffen uns um 2:30."},
      {"Um viertel acht", "Um 7:15"},
      {"viertel acht", "viertel acht"},
      {"um viertel nach acht", "um 8:15"},
      {"viertel vor eins", "12:45"},
      {"viertel nach zwölf", "12:15"},
      {"viertel nach 10", "10:15"},
      {"halb acht Leute", "halb acht Leute"},
      {"halb acht Uhr", "7:30 Uhr"},
      {"Halb Drei", "Halb Drei"},
      {"halb 13", "halb 13"},
      {"halbe Stunde", "halbe Stunde"},
      {"halb zehnten", "halb zehnten"},
      {"halb eins", "12:30"},
      {"dreiviertel zehn", "9:45"},
      {"drei Viertel zehn", "9:45"},
      {"Halb neun und viertel vor drei", "8:30 und 2:45"},
  };
  for (const Case& c : cases) EXPECT_EQ(clockTimes(c.text), c.result) << c.text;
}

TEST(TranslationPrep, TranslatingLines) {
  std::vector<std::string> calls;
  // Adds spaces and a newline around its result on purpose, so the expected texts show that each
  // translated line is trimmed.
  auto upper = [&](const std::string& line) {
    calls.push_back(line);
    return "  <" + line + ">\n";
  };
  EXPECT_EQ(translatingLines("Hallo\n\nWelt", upper), "<Hallo>\n\n<Welt>");
  EXPECT_EQ(calls, (std::vector<std::string>{"Hallo", "Welt"}));
  calls.clear();
  // A line of white space is not sent to the translator and comes back empty, while the final
  // newline is kept.
  EXPECT_EQ(translatingLines("eins\n \t \nzwei\n", upper), "<eins>\n\n<zwei>\n");
  EXPECT_EQ(calls.size(), 2u);
  calls.clear();
  // CR LF does not split the text, so both halves arrive in a single call.
  EXPECT_EQ(translatingLines("a\r\nb", upper), "<a\r\nb>");
  EXPECT_EQ(calls.size(), 1u);
  auto failing = [&](const std::string& line) -> std::string {
    if (line == "zwei") throw std::runtime_error("offline");
    return line;
  };
  // The exception reaches the caller, and no partly translated text is returned.
  EXPECT_THROW(translatingLines("eins\nzwei\ndrei", failing), std::runtime_error);
}

}  // namespace
}  // namespace quorvin::TranslationPrep
