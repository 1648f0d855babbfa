// Character-level helpers for the German text rules: user-perceived characters
// (grapheme clusters) over UTF-8 text, their Unicode classes, case mapping and the
// normal form used for every table lookup. Positions are UTF-8 byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/umachine.h>

namespace quorvin::chars {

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
std::size_t length(std::string_view text);

// Classes of a code point (the first of a character).
bool isLetter(UChar32 c);       // general category L
bool isNumber(UChar32 c);       // any numeric value (digits of every script, fractions)
bool isUpper(UChar32 c);        // Uppercase property
bool isLower(UChar32 c);        // Lowercase property
bool isWhitespace(UChar32 c);   // White_Space property, line breaks included
bool isLineBreak(UChar32 c);    // U+000A..U+000D, U+0085, U+2028, U+2029
bool isLetterOrNumber(UChar32 c);

// Whether the character is exactly this one ASCII character (no combining marks).
bool is(const Grapheme& g, std::string_view text, char c);
// Whether the character is a line feed, or a CR LF pair.
bool isLineFeed(const Grapheme& g, std::string_view text);

// Default Unicode case mapping without a locale.
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// The text with its first character upper-cased when that character is lower case.
std::string capitalizedFirst(std::string_view s);

std::string nfc(std::string_view s);
// Full case folding (for case-insensitive containment checks).
std::string caseFolded(std::string_view s);
// Lower-cased and in NFC: the key of every lower-case word table.
std::string lowerKey(std::string_view s);

// Trims characters of the White_Space property (line breaks included) at both ends.
std::string_view trimWhitespace(std::string_view s);
// Trims spaces and tabs only.
std::string_view trimSpacesTabs(std::string_view s);
// Trims characters for which `drop(first code point, character)` holds.
template <class Pred>
std::string_view trimBy(std::string_view s, Pred drop) {
  bool ascii = true;
  for (unsigned char ch : s) ascii = ascii && ch < 0x80;
  if (ascii) {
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
// Trims whitespace and every character of `set` (single ASCII characters).
std::string_view trimWhitespaceAnd(std::string_view s, std::string_view set);
// Trims only the characters of `set`.
std::string_view trimOnly(std::string_view s, std::string_view set);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);

// Hashing that lets string tables be searched with a string_view, without a copy.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

// Decimal integer: an optional sign, then ASCII digits only; none on overflow.
std::optional<std::int64_t> parseInt(std::string_view s);

// Removes the given ranges from a copy of the text, the range that starts last first.
std::string removingRanges(std::string_view text, std::vector<TextRange> ranges);

// Splits at runs of characters for which `sep` holds; empty pieces dropped.
std::vector<std::string_view> splitBy(std::string_view text, bool (*sep)(UChar32));

}  // namespace quorvin::chars
