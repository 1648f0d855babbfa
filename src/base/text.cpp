#include "base/text.h"

#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>

namespace murvel::text {

icu::UnicodeString toIcu(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool isWhiteSpace(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }
bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isWhiteSpaceOrLineBreak(UChar32 c) { return isWhiteSpace(c) || isLineBreak(c); }
bool isSpaceOrTab(UChar32 c) { return c == ' ' || c == '\t'; }
bool isAsciiWhiteSpace(UChar32 c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool isPunctuation(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0; }
bool isLetterOrDigit(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }
bool isLetter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }
bool isNumber(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }
bool isUpper(UChar32 c) { return u_isUUppercase(c); }
bool isLower(UChar32 c) { return u_isULowercase(c); }

namespace {

bool isWellFormed(std::string_view s) {
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

const icu::Normalizer2& nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !n) throw std::runtime_error("ICU NFC unavailable");
  return *n;
}

}  // namespace

std::string trimmed(std::string_view s) { return std::string(trimWhere(s, isWhiteSpaceOrLineBreak)); }
std::string trimmedWhiteSpace(std::string_view s) { return std::string(trimWhere(s, isWhiteSpace)); }

std::string nfc(std::string_view s) {
  // Checked first, since nearly every lookup key is already in NFC. Text that is not
  // valid UTF-8 goes through the normaliser, which replaces what it cannot read.
  if (isAscii(s)) return std::string(s);
  const icu::Normalizer2& normalizer = nfcNormalizer();
  const icu::UnicodeString u = toIcu(s);
  UErrorCode status = U_ZERO_ERROR;
  if (isWellFormed(s) && normalizer.isNormalized(u, status) && U_SUCCESS(status)) return std::string(s);
  status = U_ZERO_ERROR;
  icu::UnicodeString out = normalizer.normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  return toUtf8(out);
}

std::string lowercased(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = toIcu(s);
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string uppercased(std::string_view s) {
  icu::UnicodeString u = toIcu(s);
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string folded(std::string_view s) {
  icu::UnicodeString u = toIcu(nfc(s));
  u.foldCase();
  return toUtf8(u);
}

std::string foldedAsIs(std::string_view s) {
  if (isAscii(s)) return lowercased(s);
  icu::UnicodeString u = toIcu(s);
  u.foldCase();
  return toUtf8(u);
}

std::string lowerKey(std::string_view s) { return nfc(lowercased(s)); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string shellQuoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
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
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

std::vector<std::string> lines(std::string_view s) {
  icu::UnicodeString u = toIcu(s);
  std::vector<std::string> out;
  int32_t start = 0;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    int32_t next = u.moveIndex32(i, 1);
    if (isLineBreak(c)) {
      out.push_back(toUtf8(u.tempSubStringBetween(start, i)));
      if (c == '\r' && next < u.length() && u.charAt(next) == '\n') ++next;
      start = next;
    }
    i = next;
  }
  out.push_back(toUtf8(u.tempSubStringBetween(start, u.length())));
  return out;
}

}  // namespace murvel::text
