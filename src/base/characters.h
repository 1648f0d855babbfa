// User-perceived characters (grapheme clusters) of UTF-8 text: splitting, counting,
// slicing and trimming by whole characters. Positions are UTF-8 byte offsets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/umachine.h>

namespace murvel::text {

// Whether every byte is ASCII: each one is a character then (but a CR before an LF).
inline bool isAscii(std::string_view s) {
  for (unsigned char ch : s)
    if (ch >= 0x80) return false;
  return true;
}

// A half-open range of UTF-8 byte offsets into one text.
struct TextRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const TextRange&) const = default;
  std::size_t length() const { return end - start; }
};

// One user-perceived character: its byte range and its first code point, which
// decides its Unicode classes (CR LF is one character whose first code point is CR).
struct Grapheme {
  std::size_t start = 0;
  std::size_t end = 0;
  UChar32 first = 0;
  std::string_view in(std::string_view text) const { return text.substr(start, end - start); }
};

std::vector<Grapheme> graphemes(std::string_view text);
// User-perceived characters (CR LF counts as one).
std::size_t graphemeLength(std::string_view text);

// The first or last n characters.
std::string graphemePrefix(std::string_view s, std::size_t n);
std::string graphemeSuffix(std::string_view s, std::size_t n);

// Whether the character is exactly this one ASCII character (no combining marks).
bool is(const Grapheme& g, std::string_view text, char c);
// Whether the character is a line feed, or a CR LF pair.
bool isLineFeed(const Grapheme& g, std::string_view text);

// Trims whole characters for which `drop(character)` holds: a mark on a space goes with
// the space. (text::trimWhere trims code points instead.)
template <class Pred>
std::string_view trimCharactersWhere(std::string_view s, Pred drop) {
  if (isAscii(s)) {
    // Characters are bytes here, except a CR directly before an LF.
    std::size_t a = 0, b = s.size();
    while (a < b) {
      std::size_t end = (s[a] == '\r' && a + 1 < b && s[a + 1] == '\n') ? a + 2 : a + 1;
      if (!drop(Grapheme{a, end, static_cast<UChar32>(s[a])})) break;
      a = end;
    }
    while (b > a) {
      std::size_t start = (s[b - 1] == '\n' && b >= a + 2 && s[b - 2] == '\r') ? b - 2 : b - 1;
      if (!drop(Grapheme{start, b, static_cast<UChar32>(s[start])})) break;
      b = start;
    }
    return s.substr(a, b - a);
  }
  auto gs = graphemes(s);
  std::size_t a = 0, b = gs.size();
  while (a < b && drop(gs[a])) ++a;
  while (b > a && drop(gs[b - 1])) --b;
  if (a == b) return s.substr(0, 0);
  return s.substr(gs[a].start, gs[b - 1].end - gs[a].start);
}
// Characters that start with white space or a line break.
std::string_view trimSpaceCharacters(std::string_view s);
// Characters that are exactly a space or a tab.
std::string_view trimSpaceAndTabCharacters(std::string_view s);
// Characters that start with white space or a line break, and those of `set` (single
// ASCII characters).
std::string_view trimSpaceCharactersAnd(std::string_view s, std::string_view set);
// Only the characters of `set`.
std::string_view trimCharactersOf(std::string_view s, std::string_view set);

// The text with its first character upper-cased when that character is lower case.
std::string capitalizedFirst(std::string_view s);

// Removes the given ranges from a copy of the text, the range that starts last first.
std::string removingRanges(std::string_view text, std::vector<TextRange> ranges);

// Splits at runs of characters whose first code point `sep` holds for; empty pieces dropped.
std::vector<std::string_view> splitAtCharacters(std::string_view text, bool (*sep)(UChar32));

}  // namespace murvel::text
