/*
 * Checks how dictated text is fitted into the text around the cursor. format looks at what stands
 * before and after, then settles the first letter, the closing punctuation and the spaces on both
 * sides. keepsCapital decides whether the first word may stay capitalised in the middle of a
 * sentence.
 */
#include <gtest/gtest.h>

#include "kit/core/link/insertion_formatter.h"

namespace quorvin::InsertionFormatter {
namespace {

// After «Ja, und» the sentence goes on, so «Ich» is lowered while «Berlin» keeps its capital. If a
// lower-case word or a digit follows, closing marks are dropped and a space is added; before
// «Morgen» the full stop stays. A missing or empty context after the cursor adds no space, and a
// text of white space alone gives nothing.
TEST(InsertionFormatter, Format) {
  using O = std::optional<std::string_view>;
  struct Case {
    const char* text;
    O before;
    O after;
    const char* result;
  } cases[] = {
      {"hallo Welt", std::nullopt, std::nullopt, "Hallo Welt"},
      {"hallo Welt", O("Gut."), std::nullopt, " Hallo Welt"},
      {"hallo Welt", O("Gut. "), std::nullopt, "Hallo Welt"},
      {"Ich komme später", O("Ja, und"), std::nullopt, " ich komme später"},
      {"Berlin ist schön", O("Ja, und"), std::nullopt, " Berlin ist schön"},
      {"Test", O("Das ist ("), std::nullopt, "Test"},
      {"Test", O("Er sagte „"), std::nullopt, "Test"},
      {"Test", O("Liste: "), std::nullopt, "Test"},
      {"Test", O("Liste:"), std::nullopt, " Test"},
      {"Der Test", O("Liste:"), std::nullopt, " der Test"},
      {"Ich komme.", O("Ja,"), O("morgen wieder"), " ich komme "},
      {"Ich komme.", O("Ja,"), O("Morgen"), " ich komme. "},
      {"Ich komme.", O("Ja,"), O(", sagte er"), " ich komme."},
      {"Ich komme?!", O("Ja,"), O("3 Mal"), " ich komme "},
      {" \n\t ", O("Gut."), O("x"), ""},
      {"I think so", O("and "), std::nullopt, "i think so"},
      {"hallo", O("Zeile\n"), std::nullopt, "Hallo"},
      {"hallo", O("Zeile\r\n"), std::nullopt, "Hallo"},
      {"hallo", O("Ende!\t"), std::nullopt, "Hallo"},
      {"ßeta", std::nullopt, std::nullopt, "SSeta"},
      {"Haus am See", O("ein"), std::nullopt, " Haus am See"},
      {"  Und dann  ", O("Milch"), O(""), " und dann"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.text, c.before, c.after), c.result) << c.text;
}

// A full stop does not hide a listed word, so «Der.» is lowered, but «Ich!» with its exclamation
// mark keeps the capital. The list size is exact and changes with each entry added or removed.
TEST(InsertionFormatter, KeepsCapital) {
  EXPECT_FALSE(keepsCapital("Ich gehe"));
  EXPECT_TRUE(keepsCapital("Haus am See"));
  EXPECT_FALSE(keepsCapital("Der."));
  EXPECT_TRUE(keepsCapital("Ich!"));
  EXPECT_FALSE(keepsCapital("Für dich"));
  EXPECT_EQ(lowercaseStarters().size(), 68u);
}

}  // namespace
}  // namespace quorvin::InsertionFormatter
