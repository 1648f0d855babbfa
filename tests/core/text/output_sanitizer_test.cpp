#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/fast_cleaner.h"

namespace murvel {
namespace {

struct Case {
  std::string output;
  std::string fallback;
  std::string want;
};

enum class Kind { dictation, command, translation };

void expectSanitized(const std::vector<Case>& cases, Kind kind = Kind::dictation) {
  for (const auto& c : cases)
    EXPECT_EQ(FastCleaner::sanitizeLLMOutput(c.output, c.fallback, kind == Kind::command, kind == Kind::translation),
              c.want)
        << c.output;
}

std::string words(int n, const char* word = "wort") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(word);
  return out;
}

TEST(Sanitizer, ReasoningFencesAndQuotes) {
  expectSanitized({
      {"<think>nur Gedanken</think>", "Rückfall", "Rückfall"},
      {"<THINK>\nPlan\n</Think>\n  Hallo Welt. ", "Hallo Welt", "Hallo Welt."},
      {"<think>a</think>Eins <think>b</think>zwei", "Eins zwei", "Eins zwei"},
      {"  \n ", "Rückfall", "Rückfall"},
      {"```\nHallo Welt.\n```", "Hallo Welt", "Hallo Welt."},
      {"```text\n Zeile eins\nZeile zwei \n```", "Zeile eins Zeile zwei", "Zeile eins\nZeile zwei"},
      {"```\r\nHallo Welt.\r\n```", "Hallo Welt", "Hallo Welt."},
      {"```\nHallo Welt.```", "Hallo Welt", "```\nHallo Welt.```"},  // two lines: fences stay
      {"```\n\n```", "Rückfall", "Rückfall"},
      {"„Hallo Welt.“", "Hallo Welt", "Hallo Welt."},
      {"„Hallo Welt.“", "„Hallo Welt“", "„Hallo Welt.“"},            // the fallback is quoted too
      {"\"Hallo\"", "Hallo", "Hallo"},
      {"\"\"", "x", "\"\""},                                            // nothing between the marks
      {"\" \"", "Rückfall", "Rückfall"},                                // empty after the quotes
      {"»Hallo«", "Hallo", "Hallo"},
      {"'Hallo'", "Hallo", "Hallo"},
      {"\"„Hallo“\"", "Hallo", "Hallo"},                                // each pair once, in order
      {"„\"Hallo\"“", "Hallo", "\"Hallo\""},                            // the straight pair was tested first
      {"\"Hallo\" sagte er \"", "Hallo sagte er", "Hallo\" sagte er"},
  });
}

TEST(Sanitizer, ChatReplies) {
  expectSanitized({
      {"Gerne, hier ist der Text: Hallo", "Hallo", "Hallo"},
      {"Gerne, bis morgen!", "gerne, bis morgen", "Gerne, bis morgen!"},
      {"GERNE! Bis dann", "Bis dann", "Bis dann"},
      {"Natürlich! Hier", "Hier", "Hier"},
      {"Hier ist die Zusammenfassung", "Zusammenfassung", "Zusammenfassung"},
      {"Als KI kann ich", "Text", "Text"},
      {"Ich bin ein Sprachmodell", "Text", "Text"},
      {"Ich kann die Datei nicht öffnen", "Text", "Text"},
      {"Ich kann leider nicht", "Text", "Text"},
      {"Sure! Here you go", "Text", "Text"},
      {"Here's the cleaned text", "Text", "Text"},
      {"As an AI model", "Text", "Text"},
      {"I cannot do that", "Text", "Text"},
      {"I can't help", "Text", "Text"},
      {"Natu\u0308rlich! Hier", "Hier", "Hier"},   // a decomposed umlaut
      {"I cannotice", "I cannotice", "I cannotice"},   // the opener ends with a space
      {"Ich bin einverstanden.", "ich bin einverstanden", "Ich bin einverstanden."},
      {"Ich bin einverstanden.", "okay", "okay"},   // openers are prefixes, not words
  });
  expectSanitized({{"Gerne, hier ist der Text: Hallo", "Hallo", "Gerne, hier ist der Text: Hallo"}}, Kind::command);
}

TEST(Sanitizer, RunawayLength) {
  const std::string fallback24 = "abcdefghijklmnopqrstuvwx";  // 24 characters: never rejected by length
  const std::string fallback25 = fallback24 + "y";            // limit trunc(62.5) + 40 = 102
  const std::string umlauts25 = std::string("äöüäöüäöüäöüäöüäöüäöüäöüä");
  expectSanitized({
      {std::string(500, 'z'), fallback24, std::string(500, 'z')},
      {std::string(102, 'z'), fallback25, std::string(102, 'z')},
      {std::string(103, 'z'), fallback25, fallback25},
      {std::string(102, 'z'), umlauts25, std::string(102, 'z')},  // characters, not bytes
  });
  expectSanitized({{std::string(103, 'z'), fallback25, fallback25}}, Kind::translation);
  expectSanitized({{std::string(500, 'z'), fallback25, std::string(500, 'z')}}, Kind::command);
}

TEST(Sanitizer, InventedDates) {
  expectSanitized({
      {"Wir sehen uns am Montag.", "wir sehen uns", "wir sehen uns"},
      {"Wir sehen uns am Montag.", "wir sehen uns am montag", "Wir sehen uns am Montag."},
      {"Im Mai geht es los.", "im mai geht es los", "Im Mai geht es los."},
      {"Ein Maiglöckchen.", "ein glöckchen", "Ein Maiglöckchen."},   // not a whole word
      {"Am 3.Mai2025 geht es los.", "am dritten", "am dritten"},     // digits do not join words here
      {"Monday works", "Montag passt", "Montag passt"},
  });
  // A translation names the weekday in the target language.
  expectSanitized({{"Monday works", "Montag passt", "Monday works"}}, Kind::translation);
}

TEST(Sanitizer, SwitchedFormOfAddress) {
  expectSanitized({
      {"Hallo Anna, wie geht es Ihnen?", "hallo anna wie geht es dir", "hallo anna wie geht es dir"},
      {"Kannst du kommen, Sie wissen ja.", "kannst du kommen, Sie wissen ja", "Kannst du kommen, Sie wissen ja."},
      {"Wie geht es dir? Sie kommen auch.", "wie geht es dir sie kommen auch", "Wie geht es dir? Sie kommen auch."},
      {"Ich sehe Sie morgen.", "ich sehe sie morgen", "Ich sehe Sie morgen."},   // no "du" in the source
      {"Hast du Ihre Tasche?", "hast du ihre tasche", "hast du ihre tasche"},
      {"Dein Buch, Ihrerseits.", "dein buch", "Dein Buch, Ihrerseits."},         // not a whole pronoun
  });
  expectSanitized({{"Hallo Anna, wie geht es Ihnen?", "hallo anna wie geht es dir", "Hallo Anna, wie geht es Ihnen?"}},
                  Kind::translation);
}

TEST(Sanitizer, WordRatio) {
  const std::string ten = words(10, "ab");
  expectSanitized({
      {words(20, "ab"), words(5, "ab"), words(20, "ab")},  // fewer than 6 words: never by ratio
      {words(15, "ab"), ten, words(15, "ab")},
      {words(16, "ab"), ten, ten},                         // 16 > 15.8
      {words(6, "ab"), ten, words(6, "ab")},
      {words(5, "ab"), ten, ten},                          // 5 < 5.5
      {words(3, "ab") + "\n" + words(3, "ab"), ten, ten},  // a line break does not separate words
      {"ab  ab\tab ab ab ab", words(6, "ab"), "ab  ab\tab ab ab ab"},
  });
  expectSanitized({{words(16, "ab"), ten, words(16, "ab")}}, Kind::translation);
}

TEST(Sanitizer, RepeatedContext) {
  // A model that repeats the previous context before the new text runs over the word ratio.
  const std::string fallback = "und dann gehen wir essen, bitte";
  expectSanitized({
      {"Wir treffen uns morgen um zehn und gehen dann ins Kino. Und dann gehen wir essen, bitte.", fallback, fallback},
      {"Und dann gehen wir essen, bitte.", fallback, "Und dann gehen wir essen, bitte."},
  });
}

}  // namespace
}  // namespace murvel
