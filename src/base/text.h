// Unicode text helpers on ICU. Strings are UTF-8 at every interface. With characters.h
// (user-perceived characters) and regex.h (regular expressions) this is the one text
// toolkit of every library.
//
// White space means category Zs and the tab; line breaks are U+000A..U+000D, U+0085,
// U+2028 and U+2029 (together exactly the White_Space property); punctuation is the P
// categories; lengths count grapheme clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "base/characters.h"
#include "base/regex.h"

namespace murvel::text {

icu::UnicodeString toIcu(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& s);

bool isWhiteSpace(UChar32 c);
bool isLineBreak(UChar32 c);
bool isWhiteSpaceOrLineBreak(UChar32 c);
bool isSpaceOrTab(UChar32 c);       // U+0020 and U+0009 only
bool isAsciiWhiteSpace(UChar32 c);  // space, tab, LF, VT, FF, CR: what C's isspace takes
bool isPunctuation(UChar32 c);
bool isLetterOrDigit(UChar32 c);  // general categories L and N
bool isLetter(UChar32 c);         // general category L
bool isNumber(UChar32 c);         // any numeric value (digits of every script, fractions)
bool isUpper(UChar32 c);          // Uppercase property
bool isLower(UChar32 c);          // Lowercase property

// Removes the code points for which `drop` holds from both ends.
template <class Pred>
std::string_view trimWhere(std::string_view s, Pred drop) {
  const char* p = s.data();
  int32_t start = 0, end = static_cast<int32_t>(s.size());
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(p, next, end, c);
    if (!drop(c)) break;
    start = next;
  }
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(p, start, prev, c);
    if (!drop(c)) break;
    end = prev;
  }
  return s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// Removes white space and line breaks at both ends.
std::string trimmed(std::string_view s);
// Removes white space only (not line breaks) at both ends.
std::string trimmedWhiteSpace(std::string_view s);

// Text already in NFC (all ASCII text is) comes back byte for byte.
std::string nfc(std::string_view s);
// Locale-independent (root) case mapping.
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);
// Lower-cased and in NFC: the key of every lower-case word table.
std::string lowerKey(std::string_view s);
// Case folding of the NFC form, for comparisons that ignore case.
std::string folded(std::string_view s);
// Full case folding of the text as it stands, without normalising it first.
std::string foldedAsIs(std::string_view s);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);

// Hashing that lets string tables be searched with a string_view, without a copy.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

// Decimal integer: an optional sign, then ASCII digits only; none on overflow.
std::optional<std::int64_t> parseInt(std::string_view s);

// Splits on every line break; a CR LF pair is one break.
std::vector<std::string> lines(std::string_view s);

// One word for a POSIX shell: single quotes keep every character as it is; a quote inside
// is closed, escaped and reopened.
std::string shellQuoted(std::string_view s);

}  // namespace murvel::text
