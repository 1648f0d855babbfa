/*
 * Cuts a UTF-8 string after its first n grapheme clusters or before its last n. The text is
 * converted to UTF-16, an ICU character iterator steps over n boundaries, and the part on the
 * wanted side is converted back.
 */
#include "base/grapheme_slice.h"

#include <memory>

#include <unicode/brkiter.h>

#include "base/text.h"

namespace murvel::text {

namespace {

// The iterator keeps a reference to u, so u must outlive it.
std::unique_ptr<icu::BreakIterator> characters(const icu::UnicodeString& u) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return nullptr;
  it->setText(u);
  return it;
}

}  // namespace

std::string graphemePrefix(std::string_view s, size_t n) {
  const icu::UnicodeString u = toIcu(s);
  auto it = characters(u);
  if (!it) return std::string(s);
  int32_t end = it->first();
  for (size_t i = 0; i < n; ++i) {
    const int32_t next = it->next();
    // Fewer than n clusters: the whole input is the answer.
    if (next == icu::BreakIterator::DONE) return std::string(s);
    end = next;
  }
  return toUtf8(u.tempSubString(0, end));
}

std::string graphemeSuffix(std::string_view s, size_t n) {
  const icu::UnicodeString u = toIcu(s);
  auto it = characters(u);
  if (!it) return std::string(s);
  int32_t start = it->last();
  for (size_t i = 0; i < n; ++i) {
    const int32_t previous = it->previous();
    if (previous == icu::BreakIterator::DONE) return std::string(s);
    start = previous;
  }
  return toUtf8(u.tempSubString(start));
}

}  // namespace murvel::text
