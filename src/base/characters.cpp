#include "base/characters.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "base/text.h"

namespace murvel::text {

namespace {

// One character iterator per thread: creating one is dear, and an iterator is not
// safe to share between threads.
icu::BreakIterator& characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !made) throw std::runtime_error("ICU character iterator unavailable");
    return made;
  }();
  return *it;
}

UChar32 codePointAt(std::string_view s, std::size_t at) {
  int32_t i = static_cast<int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c < 0 ? 0xFFFD : c;
}

}  // namespace

// Code points that never join a neighbour into one character: below the combining
// marks, and the common punctuation and currency signs. Text made only of these
// splits into one character per code point (CR LF aside) without the full rules.
static bool standsAlone(UChar32 c) {
  return c < 0x300 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || (c >= 0x20A0 && c <= 0x20CF);
}

std::vector<Grapheme> graphemes(std::string_view text) {
  std::vector<Grapheme> out;
  if (text.empty()) return out;
  out.reserve(text.size());
  const bool ascii = isAscii(text);
  if (!ascii) {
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
  if (ascii) {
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

std::size_t graphemeLength(std::string_view text) { return graphemes(text).size(); }

std::string graphemePrefix(std::string_view s, std::size_t n) {
  if (n == 0) return {};
  const auto gs = graphemes(s);
  if (n >= gs.size()) return std::string(s);
  return std::string(s.substr(0, gs[n - 1].end));
}

std::string graphemeSuffix(std::string_view s, std::size_t n) {
  if (n == 0) return {};
  const auto gs = graphemes(s);
  if (n >= gs.size()) return std::string(s);
  return std::string(s.substr(gs[gs.size() - n].start));
}

bool is(const Grapheme& g, std::string_view text, char c) { return g.end - g.start == 1 && text[g.start] == c; }

bool isLineFeed(const Grapheme& g, std::string_view text) {
  std::string_view s = g.in(text);
  return s == "\n" || s == "\r\n";
}

std::string_view trimSpaceCharacters(std::string_view s) {
  return trimCharactersWhere(s, [](const Grapheme& g) { return isWhiteSpaceOrLineBreak(g.first); });
}

std::string_view trimSpaceAndTabCharacters(std::string_view s) {
  return trimCharactersWhere(s, [s](const Grapheme& g) { return is(g, s, ' ') || is(g, s, '\t'); });
}

std::string_view trimSpaceCharactersAnd(std::string_view s, std::string_view set) {
  return trimCharactersWhere(s, [s, set](const Grapheme& g) {
    if (isWhiteSpaceOrLineBreak(g.first)) return true;
    return g.end - g.start == 1 && set.find(s[g.start]) != std::string_view::npos;
  });
}

std::string_view trimCharactersOf(std::string_view s, std::string_view set) {
  return trimCharactersWhere(s, [s, set](const Grapheme& g) {
    return g.end - g.start == 1 && set.find(s[g.start]) != std::string_view::npos;
  });
}

std::string capitalizedFirst(std::string_view s) {
  auto gs = graphemes(s);
  if (gs.empty() || !isLower(gs[0].first)) return std::string(s);
  return uppercased(gs[0].in(s)) + std::string(s.substr(gs[0].end));
}

std::string removingRanges(std::string_view text, std::vector<TextRange> ranges) {
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const TextRange& a, const TextRange& b) { return a.start > b.start; });
  std::string out(text);
  std::size_t limit = out.size();
  for (const TextRange& r : ranges) {
    std::size_t start = std::min(r.start, limit);
    std::size_t end = std::min(r.end, limit);
    if (end > start) out.erase(start, end - start);
    limit = start;
  }
  return out;
}

std::vector<std::string_view> splitAtCharacters(std::string_view text, bool (*sep)(UChar32)) {
  std::vector<std::string_view> out;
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

}  // namespace murvel::text
