#include "base/text.h"

#include <gtest/gtest.h>

namespace murvel::text {
namespace {

TEST(Text, GraphemeLength) {
  EXPECT_EQ(graphemeLength(""), 0u);
  EXPECT_EQ(graphemeLength("abc"), 3u);
  EXPECT_EQ(graphemeLength("Grüße"), 5u);
  EXPECT_EQ(graphemeLength("e\u0301"), 1u);          // e + combining acute
  EXPECT_EQ(graphemeLength("a\r\nb"), 3u);              // CR LF is one
  EXPECT_EQ(graphemeLength("\U0001F44D\U0001F3FD"), 1u);  // thumbs up + skin tone
}

TEST(Text, CharacterClasses) {
  EXPECT_TRUE(isWhiteSpace(' '));
  EXPECT_TRUE(isWhiteSpace('\t'));
  EXPECT_TRUE(isWhiteSpace(0x00A0));
  EXPECT_TRUE(isWhiteSpace(0x3000));
  EXPECT_FALSE(isWhiteSpace('\n'));
  for (UChar32 c : {0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029}) EXPECT_TRUE(isLineBreak(c)) << c;
  EXPECT_FALSE(isLineBreak(' '));
  for (UChar32 c : {UChar32('.'), UChar32(','), UChar32('!'), UChar32('-'), UChar32(0x201E), UChar32(0x2026), UChar32(0x00BF)}) EXPECT_TRUE(isPunctuation(c)) << c;
  for (UChar32 c : {UChar32('$'), UChar32('+'), UChar32('a')}) EXPECT_FALSE(isPunctuation(c)) << c;
}

TEST(Text, Trimming) {
  EXPECT_EQ(trimmed(" \t\n Hallo Welt \r\n\u2029"), "Hallo Welt");
  EXPECT_EQ(trimmedWhiteSpace(" \nHallo\n "), "\nHallo\n");
  EXPECT_EQ(trimmed("\u00A0\u00A0"), "");
}

// The narrow trims keep everything but their own ASCII characters, line breaks and
// no-break spaces included.
TEST(Text, NarrowTrims) {
  struct Case {
    std::string s;
    std::string spaceOrTab, asciiWhiteSpace;
  };
  const Case cases[] = {
      {" \tHallo Welt\t ", "Hallo Welt", "Hallo Welt"},
      {"\r\n\v\f a \n", "\r\n\v\f a \n", "a"},
      {"\u00A0a\u00A0", "\u00A0a\u00A0", "\u00A0a\u00A0"},
      {" \u0301 ", "\u0301", "\u0301"},
      {" \t ", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimWhere(c.s, isSpaceOrTab), c.spaceOrTab) << c.s;
    EXPECT_EQ(trimWhere(c.s, isAsciiWhiteSpace), c.asciiWhiteSpace) << c.s;
  }
}

TEST(Text, NormalisationAndCase) {
  EXPECT_EQ(nfc("u\u0308"), "ü");
  EXPECT_EQ(lowercased("ÄRGER İ"), "ärger i̇");
  EXPECT_EQ(uppercased("straße"), "STRASSE");
  EXPECT_TRUE(equalsIgnoringCase("Straße", "STRASSE"));
  EXPECT_TRUE(equalsIgnoringCase("u\u0308ber", "Über"));
  // Text already in NFC comes back byte for byte; text that is not UTF-8 is read with
  // replacement characters, as the normaliser reads it.
  EXPECT_EQ(nfc("Grüße"), "Grüße");
  EXPECT_EQ(nfc("Gr\xFC\xDF" "e"), "Gr\uFFFD\uFFFDe");
  EXPECT_EQ(lowercased("ÄRGER Straße"), "ärger straße");
  EXPECT_EQ(lowerKey("A\u0308RGER"), "ärger");
  // Folding as it stands keeps a decomposed letter decomposed; folded() composes first.
  EXPECT_EQ(foldedAsIs("U\u0308BER"), "u\u0308ber");
  EXPECT_EQ(folded("U\u0308BER"), "über");
  EXPECT_EQ(foldedAsIs("STRASSE"), "strasse");
  EXPECT_EQ(foldedAsIs("Straße"), "strasse");
}

TEST(Text, UserTermsAreLiteral) {
  struct Case { const char* text; const char* term; const char* with; const char* want; } cases[] = {
      {"ich mag c++ (neu) sehr", "c++ (neu)", "C++ (neu)", "ich mag C++ (neu) sehr"},
      {"preis: $1 und \\E.*", "\\E.*", "$1", "preis: $1 und $1"},
      {"a.b axb", "a.b", "[x]", "[x] axb"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(replaceAll(c.text, escapePattern(c.term), escapeReplacement(c.with)), c.want) << c.term;
}

TEST(Text, WholeWordRule) {
  std::string p = wholeWordPattern("Test");
  EXPECT_EQ(replaceAll("Test, Tests, ein Test. 2Test Test2 Über-Test", p, "X"), "X, Tests, ein X. 2Test Test2 Über-X");
  EXPECT_EQ(replaceAll("müde Ümde", wholeWordPattern("de"), "X"), "müde Ümde");
  EXPECT_EQ(replaceAll("ÄHM, ähm", wholeWordPattern("ähm"), "", Case::insensitive), ", ");
  EXPECT_TRUE(contains("hallo welt", p) == false);
  EXPECT_EQ(matches("a1 b22 c", "[a-z][0-9]+"), (std::vector<std::string>{"a1", "b22"}));
  EXPECT_THROW(replaceAll("x", "(", ""), std::invalid_argument);
}

TEST(Text, LinesSplitOnEveryBreak) {
  EXPECT_EQ(lines("a\r\nb\nc\u2028d"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(lines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(lines("a\n"), (std::vector<std::string>{"a", ""}));
}

}  // namespace
}  // namespace murvel::text
