/*
 * Splits UTF-8 text into user-perceived characters and builds trimming, splitting, case mapping
 * and lookup keys for the text rules. graphemes takes one of three routes: bytes for ASCII, code
 * points for text whose code points never join, and ICU's full rules for the rest. The trims share
 * the header's trimBy, which handles ASCII itself and calls graphemes otherwise. Trims and splits
 * return views into the caller's text, which must outlive them, while case mapping and
 * normalisation return new strings.
 */
#include "kit/core/german/chars.h"

#include "base/text.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace quorvin::chars {

namespace {

bool isAscii(std::string_view s) {
  for (unsigned char ch : s)
    if (ch >= 0x80) return false;
  return true;
}

// One character iterator per thread: creating one is dear, and an iterator is not
// safe to share between threads.
icu::BreakIterator& characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // A throw leaves the thread's iterator uninitialised, so the next call on that thread tries
    // again.
    if (U_FAILURE(status) || !made) throw std::runtime_error("ICU character iterator unavailable");
    return made;
  }();
  return *it;
}

UChar32 codePointAt(std::string_view s, std::size_t at) {
  int32_t i = static_cast<int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  // U8_NEXT gives a negative value for ill-formed UTF-8; such a character is classed as U+FFFD.
  return c < 0 ? 0xFFFD : c;
}

}  // namespace

// Code points that never join a neighbour into one character: below the combining
// marks, and the common punctuation and currency signs. Text made only of these
// splits into one character per code point (CR LF aside) without the full rules.
static bool standsAlone(UChar32 c) {
  // The gaps keep out joining and formatting code points such as the zero-width joiner U+200D,
  // while ü (U+00FC), the en dash (U+2013) and € (U+20AC) pass.
  return c < 0x300 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || (c >= 0x20A0 && c <= 0x20CF);
}

std::vector<Grapheme> graphemes(std::string_view text) {
  std::vector<Grapheme> out;
  if (text.empty()) return out;
  out.reserve(text.size());
  if (!isAscii(text)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t size = static_cast<int32_t>(text.size());
    bool simple = true;
    for (int32_t i = 0; i < size && simple;) {
      UChar32 c = 0;
      U8_NEXT(bytes, i, size, c);
      simple = c >= 0 && standsAlone(c);
    }
    if (simple) {
      for (int32_t i = 0; i < size;) {
        int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        if (c == '\r' && i < size && bytes[i] == '\n') ++i;
        out.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(i), c});
      }
      return out;
    }
  }
  if (isAscii(text)) {
    // ASCII: every byte is a character except a CR directly before an LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::size_t end = i + 1;
      if (text[i] == '\r' && end < text.size() && text[end] == '\n') ++end;
      out.push_back({i, end, static_cast<UChar32>(static_cast<unsigned char>(text[i]))});
      i = end - 1;
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return out;
  icu::BreakIterator& it = characterIterator();
  it.setText(ut, status);
  if (U_SUCCESS(status)) {
    // Over a UTF-8 UText the iterator reports boundaries as byte offsets, so they go into start
    // and end unconverted.
    int32_t start = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next())
      out.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                     codePointAt(text, static_cast<std::size_t>(start))});
  }
  // Detach the iterator from the text before the text goes away.
  it.setText(icu::UnicodeString());
  utext_close(ut);
  return out;
}

std::size_t length(std::string_view text) { return graphemes(text).size(); }

bool isLetter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }
// Takes in more than digits: ½ counts, and so does 五, which isLetter accepts as well.
bool isNumber(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }
bool isUpper(UChar32 c) { return u_isUUppercase(c); }
bool isLower(UChar32 c) { return u_isULowercase(c); }
bool isWhitespace(UChar32 c) { return u_isUWhiteSpace(c); }
bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isLetterOrNumber(UChar32 c) { return isLetter(c) || isNumber(c); }

bool is(const Grapheme& g, std::string_view text, char c) {
  return g.end - g.start == 1 && text[g.start] == c;
}

bool isLineFeed(const Grapheme& g, std::string_view text) {
  std::string_view s = g.in(text);
  return s == "\n" || s == "\r\n";
}

std::string lower(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  return murvel::text::lowercased(s);
}

std::string upper(std::string_view s) { return murvel::text::uppercased(s); }

// Works on the whole first character, so a u followed by a combining U+0308 is upper-cased
// together with its mark. Empty text, or text starting with a digit or a capital, comes back
// unchanged.
std::string capitalizedFirst(std::string_view s) {
  auto gs = graphemes(s);
  if (gs.empty() || !isLower(gs[0].first)) return std::string(s);
  return upper(gs[0].in(s)) + std::string(s.substr(gs[0].end));
}

// Unlike text::nfc, text already in NFC comes back byte for byte, checked first since
// nearly every lookup key is.
std::string nfc(std::string_view s) {
  if (isAscii(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !n) return std::string(s);
  icu::UnicodeString u = murvel::text::toIcu(s);
  if (n->isNormalized(u, status) && U_SUCCESS(status)) return std::string(s);
  // isNormalized may have left an error in status, and normalize does no work when handed one.
  status = U_ZERO_ERROR;
  icu::UnicodeString out = n->normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  return murvel::text::toUtf8(out);
}

// Normalises last, so a sequence that lower-casing leaves decomposed, such as u plus U+0308, still
// ends up as the single ü that table keys use.
std::string lowerKey(std::string_view s) { return nfc(lower(s)); }

std::string caseFolded(std::string_view s) {
  if (isAscii(s)) return lower(s);
  // Full folding can change the number of letters: ß becomes ss, so "Straße" and "STRASSE" fold
  // alike. The result is not normalised.
  icu::UnicodeString u = murvel::text::toIcu(s);
  u.foldCase();
  return murvel::text::toUtf8(u);
}

std::string_view trimWhitespace(std::string_view s) {
  return trimBy(s, [](const Grapheme& g) { return isWhitespace(g.first); });
}

std::string_view trimSpacesTabs(std::string_view s) {
  return trimBy(s, [s](const Grapheme& g) { return is(g, s, ' ') || is(g, s, '\t'); });
}

std::string_view trimWhitespaceAnd(std::string_view s, std::string_view set) {
  return trimBy(s, [s, set](const Grapheme& g) {
    if (isWhitespace(g.first)) return true;
    // s[g.start] may be the first byte of a longer character, so only one-byte characters are
    // looked up in set.
    return g.end - g.start == 1 && set.find(s[g.start]) != std::string_view::npos;
  });
}

// A CR LF pair is one two-byte character, so it stays even when set holds both CR and LF.
std::string_view trimOnly(std::string_view s, std::string_view set) {
  return trimBy(s, [s, set](const Grapheme& g) {
    return g.end - g.start == 1 && set.find(s[g.start]) != std::string_view::npos;
  });
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  // The size check comes first because the unsigned subtraction would wrap for a suffix longer
  // than s.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::optional<std::int64_t> parseInt(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    int digit = s[i] - '0';
    // Accumulate towards the negative side, which holds one more value.
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // "9223372036854775808" arrives here as INT64_MIN, which has no positive counterpart; with a
    // leading minus the same digits are valid.
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

std::string removingRanges(std::string_view text, std::vector<TextRange> ranges) {
  // Working from the back, an erase shifts only the bytes behind it, so the offsets of the ranges
  // still to come remain valid.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const TextRange& a, const TextRange& b) { return a.start > b.start; });
  std::string out(text);
  std::size_t limit = out.size();
  for (const TextRange& r : ranges) {
    // limit starts as the text's size, so an offset past the end is pulled back instead of making
    // erase throw.
    std::size_t start = std::min(r.start, limit);
    std::size_t end = std::min(r.end, limit);
    if (end > start) out.erase(start, end - start);
    limit = start;
  }
  return out;
}

std::vector<std::string_view> splitBy(std::string_view text, bool (*sep)(UChar32)) {
  std::vector<std::string_view> out;
  // npos means no piece is open, so runs of separators and those at either end yield no empty
  // pieces: "  a  b " split at whitespace gives "a" and "b".
  std::size_t open = std::string_view::npos;
  for (const Grapheme& g : graphemes(text)) {
    if (sep(g.first)) {
      if (open != std::string_view::npos) out.push_back(text.substr(open, g.start - open));
      open = std::string_view::npos;
    } else if (open == std::string_view::npos) {
      open = g.start;
    }
  }
  if (open != std::string_view::npos) out.push_back(text.substr(open));
  return out;
}

}  // namespace quorvin::chars
