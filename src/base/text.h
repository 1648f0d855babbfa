// Unicode text helpers on ICU. Strings are UTF-8 at every interface.
//
// White space means category Zs and the tab; line breaks are U+000A..U+000D, U+0085,
// U+2028 and U+2029; punctuation is the P categories; lengths count grapheme clusters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace murvel::text {

icu::UnicodeString toIcu(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& s);

bool isWhiteSpace(UChar32 c);
bool isLineBreak(UChar32 c);
bool isWhiteSpaceOrLineBreak(UChar32 c);
bool isPunctuation(UChar32 c);
bool isLetterOrDigit(UChar32 c);

// User-perceived characters (CR LF counts as one).
size_t graphemeLength(std::string_view s);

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

std::string nfc(std::string_view s);
// Locale-independent (root) case mapping.
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);
// Case folding for comparisons that ignore case.
std::string folded(std::string_view s);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// A user term as an ICU pattern that matches exactly that text.
std::string escapePattern(std::string_view literal);
// A user text as an ICU replacement template that inserts exactly that text.
std::string escapeReplacement(std::string_view literal);
// Pattern for `literal` as a whole word: no letter or digit directly before or after.
std::string wholeWordPattern(std::string_view literal);

enum class Case { sensitive, insensitive };

// Applies an ICU regular expression to the whole text. Throws std::invalid_argument
// for a malformed pattern (patterns of ours; user terms always go through escapePattern).
std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacementTemplate,
                       Case c = Case::sensitive);
bool contains(std::string_view text, std::string_view pattern, Case c = Case::sensitive);
// Every match of the whole pattern, in order.
std::vector<std::string> matches(std::string_view text, std::string_view pattern, Case c = Case::sensitive);

// Splits on every line break; a CR LF pair is one break.
std::vector<std::string> lines(std::string_view s);

}  // namespace murvel::text
