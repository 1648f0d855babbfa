#include "base/characters.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "base/text.h"

namespace murvel::text {
namespace {

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  for (const Grapheme& g : graphemes(s)) out.emplace_back(g.in(s));
  return out;
}

TEST(Characters, UserPerceivedCharacters) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V chars;
  } cases[] = {
      {"a\r\nb", {"a", "\r\n", "b"}},
      {"\r\r\n\n", {"\r", "\r\n", "\n"}},
      {"Grüße…", {"G", "r", "ü", "ß", "e", "…"}},
      {"Gru\xCC\x88\xC3\x9F"
       "e",
       {"G", "r", "u\xCC\x88", "ß", "e"}},                                               // decomposed ü
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "!"}},  // a flag
      {"é\r\n", {"é", "\r\n"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.text), c.chars) << c.text;
  EXPECT_EQ(graphemeLength("Zeile\r\nZwei"), 10u);
}

TEST(Characters, ClassesTrimmingAndNumbers) {
  EXPECT_TRUE(isLetter(U'ß'));
  EXPECT_TRUE(isNumber(U'½'));
  EXPECT_TRUE(isNumber(U'٣'));
  EXPECT_TRUE(isWhiteSpaceOrLineBreak(0x2028));
  EXPECT_TRUE(isUpper(U'Ä'));
  EXPECT_EQ(trimSpaceCharacters(" \r\n\tHallo\u00A0\r\n"), "Hallo");
  EXPECT_EQ(trimSpaceCharacters("\u2003Grüße\u2003"), "Grüße");
  EXPECT_EQ(trimSpaceAndTabCharacters(" \tA\n "), "A\n");
  EXPECT_EQ(trimSpaceCharactersAnd(" ...Ende!? ", " .!?"), "Ende");
  EXPECT_EQ(lowerKey("A\xCC\x88RGER"), "ärger");
  EXPECT_EQ(capitalizedFirst("ßaft"), "SSaft");
  EXPECT_EQ(parseInt("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parseInt("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseInt("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseInt("+"), std::nullopt);
  EXPECT_EQ(parseInt("１２"), std::nullopt);  // full-width digits are no decimal integer
  EXPECT_EQ(removingRanges("Zahnarzt morgen um 10", {{9, 15}, {16, 21}}), "Zahnarzt  ");
}

TEST(GraphemeSlice, PrefixAndSuffixCountUserPerceivedCharacters) {
  struct Case {
    std::string s;
    size_t n;
    std::string prefix, suffix;
  };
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

// Trimming by whole characters takes a mark on a space with it; trimming by code points
// (text::trimWhere) stops at the mark.
TEST(Characters, TrimmingWholeCharactersAgainstCodePoints) {
  struct Case {
    std::string s;
    std::string byCharacters, byCodePoints;
  };
  const Case cases[] = {
      {" \u0301x \u0301", "x", "\u0301x \u0301"},
      {"\r\nHallo\r\n", "Hallo", "Hallo"},
      {"\u00A0\u2003Grüße\u3000", "Grüße", "Grüße"},
      {"e\u0301 ", "e\u0301", "e\u0301"},
      {" \u0301", "", "\u0301"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimSpaceCharacters(c.s), c.byCharacters) << c.s;
    EXPECT_EQ(trimWhere(c.s, isWhiteSpaceOrLineBreak), c.byCodePoints) << c.s;
  }
  EXPECT_EQ(trimCharactersOf("..Ende!?", ".!?"), "Ende");
  EXPECT_EQ(trimCharactersOf(" .Ende. ", "."), " .Ende. ");        // a space is not in the set
  EXPECT_EQ(trimSpaceAndTabCharacters(" \u0301A\t"), " \u0301A");  // a space with a mark is no plain space
}

// The German rules test white space by the White_Space property and letters-or-numbers by
// category L or a numeric value; both are the same sets as the toolkit's classes.
TEST(Characters, ClassesAgreeWithTheUnicodeProperties) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(isWhiteSpaceOrLineBreak(c), static_cast<bool>(u_isUWhiteSpace(c))) << std::hex << c;
    ASSERT_EQ(isLetterOrDigit(c), isLetter(c) || isNumber(c)) << std::hex << c;
  }
}

}  // namespace
}  // namespace murvel::text
