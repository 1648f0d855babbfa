#include "base/compiled_pattern.h"

#include <stdexcept>

#include <unicode/uniset.h>

namespace murvel::text {

CompiledPattern::CompiledPattern(std::string_view pattern, Case c) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  const uint32_t flags = c == Case::insensitive ? UREGEX_CASE_INSENSITIVE : 0;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
  if (U_FAILURE(status) || !compiled) throw std::invalid_argument("malformed pattern");
  pattern_ = std::move(compiled);
}

std::optional<CompiledPattern> CompiledPattern::tryCompile(std::string_view pattern, Case c) {
  try {
    return CompiledPattern(pattern, c);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::unique_ptr<icu::RegexMatcher> CompiledPattern::matcher(const icu::UnicodeString& text) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
  if (U_FAILURE(status)) return nullptr;
  return m;
}

bool CompiledPattern::foundIn(const icu::UnicodeString& text) const {
  auto m = matcher(text);
  if (!m) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m->find(0, status);
  return U_SUCCESS(status) && found;
}

icu::UnicodeString CompiledPattern::removedFrom(const icu::UnicodeString& text) const {
  auto m = matcher(text);
  if (!m) return text;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = m->replaceAll(icu::UnicodeString(), status);
  return U_SUCCESS(status) ? out : text;
}

namespace {

// Letters and digits as a case-insensitive ICU pattern sees them: the class closed over
// case, which also takes in the few marks and symbols whose case forms are letters.
const icu::UnicodeSet& caseClosedLettersAndDigits() {
  static const icu::UnicodeSet set = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet s(icu::UnicodeString(u"[\\p{L}\\p{N}]"), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU letter class unavailable");
    s.closeOver(USET_CASE_INSENSITIVE);
    s.freeze();
    return s;
  }();
  return set;
}

}  // namespace

std::optional<icu::UnicodeString> replaceWholeWordIgnoringCase(const icu::UnicodeString& text, std::string_view term,
                                                               std::string_view replacement) {
  const auto pattern = CompiledPattern::tryCompile(escapePattern(term), Case::insensitive);
  if (!pattern) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  auto m = pattern->matcher(text);
  if (!m) return std::nullopt;

  const icu::UnicodeSet& word = caseClosedLettersAndDigits();
  const icu::UnicodeString literal = toIcu(replacement);
  const int32_t length = text.length();
  icu::UnicodeString out;
  int32_t copied = 0, from = 0;
  while (from <= length && m->find(from, status) && U_SUCCESS(status)) {
    const int32_t start = m->start(status), end = m->end(status);
    const bool freeBefore = start == 0 || !word.contains(text.char32At(text.moveIndex32(start, -1)));
    const bool freeAfter = end == length || !word.contains(text.char32At(end));
    if (freeBefore && freeAfter && end > start) {
      out.append(text, copied, start - copied);
      out.append(literal);
      copied = from = end;
    } else {
      if (start >= length) break;
      from = text.moveIndex32(start, 1);
    }
  }
  out.append(text, copied, length - copied);
  return out;
}

}  // namespace murvel::text
