/*
 * Checks that graphemePrefix and graphemeSuffix count user-perceived characters, not bytes or code
 * points, with both results in one table row.
 */
#include "base/grapheme_slice.h"

#include <gtest/gtest.h>

namespace murvel::text {
namespace {

TEST(GraphemeSlice, PrefixAndSuffixCountUserPerceivedCharacters) {
  struct Case {
    std::string s;
    size_t n;
    std::string prefix, suffix;
  };
  // A count beyond the length gives the whole text. "\r\n" is one character, so two characters of
  // "a\r\nb" are "a\r\n".
  const Case cases[] = {
      {"", 3, "", ""},
      {"Grüße", 3, "Grü", "üße"},
      {"Grüße", 0, "", ""},
      {"Grüße", 9, "Grüße", "Grüße"},
      {"Kundensupport", 6, "Kunden", "upport"},
      {"Übersetzung", 3, "Übe", "ung"},
      {"e\u0301tude", 1, "e\u0301", "e"},
      {"a\r\nb", 2, "a\r\n", "\r\nb"},
      {"\U0001F44D\U0001F3FDok", 1, "\U0001F44D\U0001F3FD", "k"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(graphemePrefix(c.s, c.n), c.prefix) << c.s << " " << c.n;
    EXPECT_EQ(graphemeSuffix(c.s, c.n), c.suffix) << c.s << " " << c.n;
  }
}

}  // namespace
}  // namespace murvel::text
