/*
 * Checks the helpers that cut a spoken German phrase down to a title and judge whether it names a
 * thing, a task or a full sentence. The table tests pass the input text on to the failure message,
 * so a broken row can be found from the log. No state is shared between the tests. The noun run
 * test is the one that also passes a time and a time zone, both from the test support header.
 */
#include <gtest/gtest.h>

#include "german_test_support.h"
#include "kit/core/german/sorter.h"

namespace quorvin::Sorter {
namespace {

using testing::berlin;
using testing::now;

// Words come off both ends, so a text made up of articles alone ends as an empty title.
// Punctuation between the kept words goes as well: «Milch, Eier.» becomes «Milch Eier». With
// capitalize set, a leading ß grows to two letters, «SS».
TEST(SorterTitles, CleanTitleStripsFillersAtBothEnds) {
  struct Case {
    const char* text;
    bool capitalize;
    const char* title;
  } cases[] = {
      {"Bitte noch Milch kaufen", true, "Milch"},
      {"zum Zahnarzt", false, "Zahnarzt"},
      {"eier", true, "Eier"},
      {"eier", false, "eier"},
      {"der die das", true, ""},
      {"Milch, Eier.", false, "Milch Eier"},
      {"äh also Brot holen", true, "Brot"},
      {"ßaft", true, "SSaft"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanTitle(c.text, c.capitalize), c.title) << c.text;
}

// Unlike cleanTitle, the end is left alone here: «bitte» goes in front of «Auto putzen» but stays
// behind it, and the closing verb survives.
TEST(SorterTitles, TodoTitleDropsOnlyLeadingWords) {
  EXPECT_EQ(todoTitle("noch mal bitte Auto putzen"), "Auto putzen");
  EXPECT_EQ(todoTitle("einkaufen gehen"), "Einkaufen gehen");
  EXPECT_EQ(todoTitle("Auto putzen bitte"), "Auto putzen bitte");
  EXPECT_EQ(todoTitle("die das"), "");
}

// The word limit is what turns the five nouns from false at 4 to true at 6. An empty text is no
// thing, even with verbs allowed.
TEST(SorterTitles, LooksLikeThing) {
  struct Case {
    const char* text;
    int maxWords;
    bool verbAllowed;
    bool thing;
  } cases[] = {
      {"Milch", 4, false, true},
      {"milch", 4, false, false},
      {"Milch holen", 4, false, false},
      {"Milch holen", 4, true, true},
      {"Ich brauche Milch", 4, false, false},
      {"5", 4, false, true},
      {"A", 4, false, false},
      {"Milch Eier Brot Butter Käse", 4, false, false},
      {"Milch Eier Brot Butter Käse", 6, false, true},
      {"", 4, true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(looksLikeThing(c.text, c.maxWords, c.verbAllowed), c.thing) << c.text;
}

// With pluralOnly set, a singular verb no longer counts, so «Tom meldet» flips from true to false
// while «Die Kinder spielen» stays true.
TEST(SorterTitles, VerbAfterSubject) {
  struct Case {
    const char* text;
    bool pluralOnly;
    bool verb;
  } cases[] = {
      {"Anna kommt", false, true},        {"Die Kinder spielen", false, true},
      {"Anna und Tom kommen", false, true}, {"Papa holen", false, false},
      {"Mama anrufen", false, false},     {"Termin mit Anna", false, false},
      {"Milch", false, false},            {"milch kaufen", false, false},
      {"Tom meldet", false, true},        {"Tom meldet", true, false},
      {"Die Kinder spielen", true, true}, {"Anna freut sich", false, true},
      {"Anna freut sich", true, false},   {"Tom sich", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasVerbAfterSubject(c.text, c.pluralOnly), c.verb) << c.text;
}

// The ending alone does not decide: «Essen» on its own and «zu den» both end in -en and are still
// refused.
TEST(SorterTitles, EndsWithInfinitive) {
  EXPECT_TRUE(endsWithInfinitive("Auto waschen"));
  EXPECT_FALSE(endsWithInfinitive("Essen"));
  EXPECT_FALSE(endsWithInfinitive("zu den"));
  EXPECT_FALSE(endsWithInfinitive(""));
}

// Two nouns are too few, and the refusal is nullopt, not an empty list. Three capitalised words
// also fail when an article leads or when two of them name a day and a part of it.
TEST(SorterTitles, NounRun) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(nounRun("Milch Eier Brot", now(), berlin()), Words({"Milch", "Eier", "Brot"}));
  EXPECT_EQ(nounRun("Milch Eier", now(), berlin()), std::nullopt);
  EXPECT_EQ(nounRun("Milch Eier und Brot", now(), berlin()), std::nullopt);
  EXPECT_EQ(nounRun("Die Milch Eier", now(), berlin()), std::nullopt);
  EXPECT_EQ(nounRun("Zahnarzt Montag Vormittag", now(), berlin()), std::nullopt);
}

}  // namespace
}  // namespace quorvin::Sorter
