#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/fast_cleaner.h"

namespace murvel {
namespace {

using Candidate = FastCleaner::LearnedWordCandidate;

DictionaryEntry entry(std::string spoken, std::string written) { return {Uuid::random(), std::move(spoken), std::move(written)}; }

TEST(LearnedWords, Table) {
  const std::vector<DictionaryEntry> none;
  const auto& starter = DictionaryEntry::starterEntries();
  const std::vector<DictionaryEntry> vocabularyMurvel{entry("", "Murvel")};
  const std::vector<DictionaryEntry> otherSpoken{entry("murwel", "MURVEL")};
  struct Case {
    const char* original;
    const char* edited;
    const std::vector<DictionaryEntry>* dictionary;
    std::optional<Candidate> want;
  } cases[] = {
      {"ich heiße murvell", "ich heiße Murvel", &none, Candidate{"murvell", "Murvel"}},
      {"ich heiße murvell", "ich heiße Murvel", &starter, std::nullopt},        // already there
      {"ich heiße murvell", "ich heiße Murvel.", &none, Candidate{"murvell", "Murvel"}},
      {"ich heiße Murvell", "ich heiße Murvel", &none, Candidate{"murvell", "Murvel"}},  // spoken lower-cased
      {"ich heiße murvel", "ich heiße Murvel", &vocabularyMurvel, std::nullopt},  // vocabulary-only blocks
      {"ich heiße murvell", "ich heiße Murvel", &otherSpoken, Candidate{"murvell", "Murvel"}},
      {"ich heiße murwel", "ich heiße Murvel", &otherSpoken, std::nullopt},       // same pair, any case
      {"ich nutze macos", "ich nutze MacOS", &none, Candidate{"macos", "MacOS"}},  // a change of case
      {"treffen mit kel maris heute", "treffen mit Kelmaris heute", &none, Candidate{"kel maris", "Kelmaris"}},
      {"treffen mit kel maris heute", "treffen mit Kelmaris heute", &starter, std::nullopt},
      {"das ist gut", "das ist sehr gut gemacht", &none, std::nullopt},         // insertion only
      {"a b c d e", "a X Y Z e", &none, std::nullopt},                          // three words in a row
      {"a b c d e", "a X Y d e", &none, std::nullopt},                          // 2 + 2 is too many
      {"a b c d", "a Xyz d", &none, Candidate{"b c", "Xyz"}},                   // 2 + 1
      {"a b d", "a Xy Zw d", &none, Candidate{"b", "Xy Zw"}},                   // 1 + 2
      {"ich heiße mu", "ich heiße Mo", &none, std::nullopt},                    // written too short
      {"Hallo Welt", "Hallo, Welt!", &none, std::nullopt},                      // punctuation only
      {"Hallo Welt", "Hallo Welt", &none, std::nullopt},
      {"", "Hallo", &none, std::nullopt},
      {"Hallo", "  ...  ", &none, std::nullopt},
      {"a a a", "a a", &none, std::nullopt},
      {"grüsse an alle", "Grüße an alle", &none, Candidate{"grüsse", "Grüße"}},
      {"gru\u0308ße an alle", "grüße an alle", &none, std::nullopt},            // the same word composed
  };
  for (const auto& c : cases)
    EXPECT_EQ(FastCleaner::detectLearnedWordCandidate(c.original, c.edited, *c.dictionary), c.want)
        << c.original << " -> " << c.edited;
}

TEST(IncrementalEdit, Table) {
  struct Case { const char* previous; const char* updated; size_t deleteCount; const char* insert; } cases[] = {
      {"Hallo", "Hallo", 0, ""},
      {"Hallo Welt", "Hallo Welt!", 0, "!"},
      {"Hallo Welt", "Hallo Leute", 4, "Leute"},
      {"Grüße", "Grüßen", 0, "n"},
      {"Hallo", "", 5, ""},
      {"", "Neu", 0, "Neu"},
      {"e\u0301x", "e\u0301y", 1, "y"},                    // e with a combining accent is one character
      {"e\u0301", "e", 1, "e"},
      {"a\U0001F44D\U0001F3FD", "a", 1, ""},                // thumbs up with skin tone
      {"a\r\nb", "a\r\nc", 1, "c"},
  };
  for (const auto& c : cases) {
    auto edit = FastCleaner::computeIncrementalEdit(c.previous, c.updated);
    EXPECT_EQ(edit.deleteCount, c.deleteCount) << c.previous << " -> " << c.updated;
    EXPECT_EQ(edit.insertText, c.insert) << c.previous << " -> " << c.updated;
  }
}

}  // namespace
}  // namespace murvel
