// Small UTF-8 helpers shared by the text rules: splitting by a character class, first
// and last character (trimming is text::trimWhere). Internal to src/core/text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text.h"

namespace murvel::textrules {

// Combining marks stay with the character before them, so a decomposed "u" + diaeresis
// is one letter for splitting, as it is one character for the user.
inline bool isCombiningMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// Splits at every code point for which isSeparator holds; empty pieces are dropped.
template <class Pred>
std::vector<std::string> splitWhere(std::string_view s, Pred isSeparator) {
  std::vector<std::string> out;
  const char* p = s.data();
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0, start = 0;
  bool previousKept = false;
  while (i < n) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    bool separator = isSeparator(c) && !(previousKept && isCombiningMark(c));
    if (separator) {
      if (at > start) out.emplace_back(p + start, at - start);
      start = i;
    }
    previousKept = !separator;
  }
  if (n > start) out.emplace_back(p + start, n - start);
  return out;
}

using text::trimWhere;

// First and last code point; U_SENTINEL for the empty text.
inline UChar32 firstCodePoint(std::string_view s) {
  if (s.empty()) return U_SENTINEL;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
  return c;
}

inline UChar32 lastCodePoint(std::string_view s) {
  if (s.empty()) return U_SENTINEL;
  int32_t i = static_cast<int32_t>(s.size());
  UChar32 c;
  U8_PREV(s.data(), 0, i, c);
  return c;
}

template <class Pred>
bool anyCodePoint(std::string_view s, Pred pred) {
  const char* p = s.data();
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (pred(c)) return true;
  }
  return false;
}

// Replaces every occurrence of `from` (not empty) by `to`, as plain text.
std::string replacingOccurrences(std::string_view s, std::string_view from, std::string_view to);

}  // namespace murvel::textrules
