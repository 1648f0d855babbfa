/*
 * Pins down the word splitter, the word set lookups and the search for a spoken reminder phrase.
 * The splitter and the reminder search are driven by tables, while the lookups are checked one by
 * one along with the size of several sets. None of the tests depends on another.
 */
#include <gtest/gtest.h>

#include "kit/core/german/sorter_vocabulary.h"

namespace quorvin::Sorter {
namespace {

// A hyphen or apostrophe keeps its word in one piece, in the typographic form of the apostrophe
// too. A fraction sign counts as a number, and separators in a row, such as CR LF, yield no empty
// word between them.
TEST(SorterWords, SplitsAtEverythingButLettersNumbersApostrophesAndHyphens) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"Mama's Geburtstag: 3-4 Kuchen!", {"Mama's", "Geburtstag", "3-4", "Kuchen"}},
      {"Bitte-Danke-Liste", {"Bitte-Danke-Liste"}},
      {"e-mail", {"e-mail"}},
      {"Eier,Milch", {"Eier", "Milch"}},
      {"30 %", {"30"}},
      {"geht’s gut…", {"geht’s", "gut"}},
      {"½ Liter", {"½", "Liter"}},
      {"Zeile\r\nZwei", {"Zeile", "Zwei"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(words(c.text), c.words) << c.text;
}

// A followed by the combining diaeresis must find the same entry as the single letter Ä, but the
// spelling «Ue» is not taken for Ü. The sizes are exact, so adding or removing an entry in one of
// these five sets means changing its number here.
TEST(SorterWords, LookupsLowerCaseAndCompareInNormalForm) {
  EXPECT_TRUE(isIn(WordSet::fillers, "Äh"));
  EXPECT_TRUE(isIn(WordSet::fillers, "A\xCC\x88h"));  // decomposed Ä
  EXPECT_FALSE(isIn(WordSet::nonVerbWords, "Ueber"));
  EXPECT_TRUE(isIn(WordSet::nonVerbWords, "ÜBER"));
  EXPECT_TRUE(isIn(WordSet::abbreviations, "Dr"));
  EXPECT_TRUE(isIn(WordSet::joiners, "außerdem"));
  EXPECT_EQ(entries(WordSet::sentenceWords).size(), 148u);
  EXPECT_EQ(entries(WordSet::fillers).size(), 49u);
  EXPECT_EQ(entries(WordSet::abbreviations).size(), 43u);
  EXPECT_EQ(entries(WordSet::englishMarkers).size(), 67u);
  EXPECT_EQ(entries(WordSet::germanMarkers).size(), 62u);
}

// The order of the patterns decides, not the position in the text: in the second row «Aufgabe:»
// comes first, yet the later «erinnere mich an» is the result.
TEST(SorterReminderCue, FirstPatternThatMatchesWins) {
  struct Case {
    std::string text;
    std::optional<std::string> cue;
  } cases[] = {
      {"Erinnere mich daran, dass ich Milch kaufe", "Erinnere mich daran"},
      {"Aufgabe: erinnere mich an den Müll", "erinnere mich an"},
      {"Denk dran, Todo", "Denk dran"},
      {"Erinnerung an Mama", std::nullopt},
      {"TODO Steuer", "TODO"},
      {"To-Do: Steuer", "To-Do:"},
      {"Morgen nicht vergessen: Brot", "nicht vergessen"},
      {"Aufgabe: Steuer", "Aufgabe:"},
      {"erinnert uns an die Party", "erinnert uns an"},
      {"Milch und Eier", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = reminderCue(c.text);
    // ASSERT ends the test on a mismatch, so the cue is not dereferenced below when the row
    // expects none.
    ASSERT_EQ(r.has_value(), c.cue.has_value()) << c.text;
    if (r) {
      // substr counts bytes, so start and length have to be byte offsets into the UTF-8 text.
      EXPECT_EQ(c.text.substr(r->start, r->length()), *c.cue) << c.text;
    }
  }
}

}  // namespace
}  // namespace quorvin::Sorter
