#include "base/text.h"

#include "base/compiled_pattern.h"

#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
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
bool isPunctuation(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0; }
bool isLetterOrDigit(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

size_t graphemeLength(std::string_view s) {
  if (s.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) throw std::runtime_error("ICU character iterator unavailable");
  icu::UnicodeString u = toIcu(s);
  it->setText(u);
  size_t n = 0;
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
  return n;
}

namespace {

const icu::Normalizer2& nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !n) throw std::runtime_error("ICU NFC unavailable");
  return *n;
}

// A compiled pattern with one matcher over `input`; the matcher refers to the pattern.
struct Matching {
  CompiledPattern pattern;
  std::unique_ptr<icu::RegexMatcher> matcher;
};

Matching matching(std::string_view pattern, const icu::UnicodeString& input, Case c) {
  Matching m{CompiledPattern(pattern, c), nullptr};
  m.matcher = m.pattern.matcher(input);
  if (!m.matcher) throw std::invalid_argument("malformed pattern");
  return m;
}

}  // namespace

std::string trimmed(std::string_view s) { return std::string(trimWhere(s, isWhiteSpaceOrLineBreak)); }
std::string trimmedWhiteSpace(std::string_view s) { return std::string(trimWhere(s, isWhiteSpace)); }

std::string nfc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = nfcNormalizer().normalize(toIcu(s), status);
  if (U_FAILURE(status)) return std::string(s);
  return toUtf8(out);
}

std::string lowercased(std::string_view s) {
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

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

std::string escapePattern(std::string_view literal) {
  // Escape every character that is not a letter, digit or plain space, so that no
  // user text can form an operator (including "\E" inside a quoted run).
  icu::UnicodeString u = toIcu(literal), out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    UChar32 c = u.char32At(i);
    if (c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      if (c == '\n') { out.append(u"\\n"); continue; }
      if (c == '\r') { out.append(u"\\r"); continue; }
      if (c == '\t') { out.append(u"\\t"); continue; }
      if (c < 0x20 || c == 0x7F) {
        char buf[16];
        snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
        out.append(icu::UnicodeString(buf));
        continue;
      }
      out.append(u'\\');
    }
    out.append(c);
  }
  return toUtf8(out);
}

std::string escapeReplacement(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char ch : literal) {
    if (ch == '$' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

std::string wholeWordPattern(std::string_view literal) {
  return "(?<![\\p{L}\\p{N}])" + escapePattern(literal) + "(?![\\p{L}\\p{N}])";
}

std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacement, Case c) {
  icu::UnicodeString input = toIcu(text);
  auto m = matching(pattern, input, c);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = m.matcher->replaceAll(toIcu(replacement), status);
  if (U_FAILURE(status)) throw std::invalid_argument("malformed replacement");
  return toUtf8(out);
}

bool contains(std::string_view text, std::string_view pattern, Case c) {
  icu::UnicodeString input = toIcu(text);
  auto m = matching(pattern, input, c);
  UErrorCode status = U_ZERO_ERROR;
  return m.matcher->find(0, status) && U_SUCCESS(status);
}

std::vector<std::string> matches(std::string_view text, std::string_view pattern, Case c) {
  icu::UnicodeString input = toIcu(text);
  auto m = matching(pattern, input, c);
  std::vector<std::string> out;
  UErrorCode status = U_ZERO_ERROR;
  while (m.matcher->find()) {
    out.push_back(toUtf8(m.matcher->group(status)));
    if (U_FAILURE(status)) break;
  }
  return out;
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
