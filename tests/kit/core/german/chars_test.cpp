/*
 * Checks the splitting of UTF-8 text into user-perceived characters, the character classes,
 * trimming and number parsing built around them, and the regex wrapper. Positions are byte offsets
 * into the UTF-8 text, while length counts characters.
 */
#include <gtest/gtest.h>

#include "kit/core/german/chars.h"
#include "kit/core/german/regex.h"

namespace quorvin::chars {
namespace {

// Turns each grapheme's range back into its bytes, so a case can list the expected pieces.
std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  for (const Grapheme& g : graphemes(s)) out.emplace_back(g.in(s));
  return out;
}

TEST(Chars, UserPerceivedCharacters) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V chars;
  } cases[] = {
      {"a\r\nb", {"a", "\r\n", "b"}},
      {"\r\r\n\n", {"\r", "\r\n", "\n"}},
      {"Grüße…", {"G", "r", "ü", "ß", "e", "…"}},
      {"Gru\xCC\x88\xC3\x9F" "e", {"G", "r", "u\xCC\x88", "ß", "e"}},  // decomposed ü
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "!"}},  // a flag
      {"é\r\n", {"é", "\r\n"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.text), c.chars) << c.text;
  // 5 + 1 + 4, since CR LF counts as one character.
  EXPECT_EQ(length("Zeile\r\nZwei"), 10u);
}

TEST(Chars, ClassesTrimmingAndNumbers) {
  EXPECT_TRUE(isLetter(U'ß'));
  EXPECT_TRUE(isNumber(U'½'));
  EXPECT_TRUE(isNumber(U'٣'));
  EXPECT_TRUE(isWhitespace(0x2028));
  EXPECT_TRUE(isUpper(U'Ä'));
  EXPECT_EQ(trimWhitespace(" \r\n\tHallo\u00A0\r\n"), "Hallo");
  EXPECT_EQ(trimWhitespace("\u2003Grüße\u2003"), "Grüße");
  // Trimming stops at the newline, which is neither space nor tab.
  EXPECT_EQ(trimSpacesTabs(" \tA\n "), "A\n");
  EXPECT_EQ(trimWhitespaceAnd(" ...Ende!? ", " .!?"), "Ende");
  EXPECT_EQ(lowerKey("A\xCC\x88RGER"), "ärger");
  EXPECT_EQ(capitalizedFirst("ßaft"), "SSaft");
  // Both ends of the 64-bit range parse; one step beyond gives no value instead of wrapping.
  EXPECT_EQ(parseInt("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parseInt("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseInt("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseInt("+"), std::nullopt);
  EXPECT_EQ(parseInt("１２"), std::nullopt);  // full-width digits are no decimal integer
  // Ranges are half-open byte offsets: 9 to 15 is "morgen", 16 to 21 is "um 10". The spaces at 8
  // and 15 remain.
  EXPECT_EQ(removingRanges("Zahnarzt morgen um 10", {{9, 15}, {16, 21}}), "Zahnarzt  ");
}

TEST(Regex, ByteRangesOverUtf8) {
  Regex re("(?i)\\bmüll(er)?\\b");
  std::string text = "Grüße an Herrn MÜLLER";
  auto m = re.search(text);
  ASSERT_TRUE(m);
  // Ü takes two bytes, as do the ü and ß before it, so the range fits substr only if it counts
  // bytes.
  EXPECT_EQ(text.substr(m->range.start, m->range.length()), "MÜLLER");
  EXPECT_EQ(m->group(text, 1), "ER");
  EXPECT_EQ(Regex("(?<=\\p{Ll})\\.(?=\\p{Lu})").replaceAll("gut.Dann öde.Über", ". "), "gut. Dann öde. Über");
  // A bad pattern doesn't throw; the object reports itself invalid and finds nothing.
  EXPECT_FALSE(Regex("(unclosed").valid());
  EXPECT_FALSE(Regex("(unclosed").search("x"));
}

}  // namespace
}  // namespace quorvin::chars
