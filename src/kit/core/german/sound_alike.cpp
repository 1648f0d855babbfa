/*
 * Replaces words in a transcript with the dictionary words they were meant to be. The dictionary
 * is reduced to one target per folded spelling and the transcript is cut into tokens with byte
 * ranges. Windows of neighbouring tokens are then compared with each target, first by folded
 * spelling, then by edit distance and Cologne code. The best matches that do not overlap are
 * written into a copy of the text, which otherwise keeps its bytes.
 */
#include "kit/core/german/sound_alike.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quorvin::SoundAlike {

namespace text = murvel::text;

namespace {

icu::UnicodeString toIcu(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// Decomposes and drops the combining marks: «É» becomes «E».
icu::UnicodeString withoutDiacritics(const icu::UnicodeString& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  // If ICU fails, the text goes on with its marks rather than being lost.
  if (U_FAILURE(status)) return s;
  icu::UnicodeString d = nfd->normalize(s, status);
  if (U_FAILURE(status)) return s;
  icu::UnicodeString out;
  for (int32_t i = 0; i < d.length(); i = d.moveIndex32(i, 1)) {
    UChar32 c = d.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
  }
  return out;
}

// Gives each letter a digit that depends on its neighbours, merges equal neighbouring digits and
// then drops zeros behind the first place. The input must be plain capitals A to Z. MULLER gives
// 605507, merged 60507, and the code is 657.
std::string codeOf(const std::string& letters) {
  std::string digits;
  auto in = [](char c, const char* set) { return c != 0 && std::string_view(set).find(c) != std::string_view::npos; };
  for (std::size_t i = 0; i < letters.size(); ++i) {
    char c = letters[i];
    char prev = i > 0 ? letters[i - 1] : 0;
    char next = i + 1 < letters.size() ? letters[i + 1] : 0;
    if (in(c, "AEIJOUY")) digits += '0';
    else if (c == 'H') continue;
    else if (c == 'B') digits += '1';
    else if (c == 'P') digits += next == 'H' ? '3' : '1';
    else if (c == 'D' || c == 'T') digits += in(next, "CSZ") ? '8' : '2';
    else if (in(c, "FVW")) digits += '3';
    else if (in(c, "GKQ")) digits += '4';
    else if (c == 'C') {
      if (i == 0) digits += in(next, "AHKLOQRUX") ? '4' : '8';
      else if (in(next, "AHKOQUX")) digits += in(prev, "SZ") ? '8' : '4';
      else digits += '8';
    } else if (c == 'X') digits += in(prev, "CKQ") ? "8" : "48";
    else if (c == 'L') digits += '5';
    else if (c == 'M' || c == 'N') digits += '6';
    else if (c == 'R') digits += '7';
    else if (c == 'S' || c == 'Z') digits += '8';
  }
  // Merging must come before the zeros go: NAN gives 606 and then 66, while the other order would
  // leave a single 6.
  std::string collapsed;
  for (char d : digits)
    if (collapsed.empty() || collapsed.back() != d) collapsed += d;
  std::string out;
  for (std::size_t i = 0; i < collapsed.size(); ++i)
    if (i == 0 || collapsed[i] != '0') out += collapsed[i];
  return out;
}

bool isWordChar(UChar32 c) { return text::isLetterOrDigit(c); }

std::vector<std::string_view> graphemeList(std::string_view s) {
  std::vector<std::string_view> out;
  for (const text::Grapheme& g : text::graphemes(s)) out.push_back(g.in(s));
  return out;
}

}  // namespace

// Whatever is not A to Z after upper-casing and removing marks is skipped, so spaces, hyphens and
// digits leave no trace in the code, and a text without such letters yields an empty one. «Müller»
// becomes MULLER and then 657.
std::string cologne(std::string_view text) {
  icu::UnicodeString u = toIcu(text);
  u.toUpper(icu::Locale::getRoot());
  u.findAndReplace(u"Ä", u"A");
  u.findAndReplace(u"Ö", u"O");
  u.findAndReplace(u"Ü", u"U");
  u.findAndReplace(u"ß", u"S");
  u = withoutDiacritics(u);
  std::string letters;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    UChar32 c = u.char32At(i);
    if (c >= 'A' && c <= 'Z') letters += static_cast<char>(c);
  }
  return codeOf(letters);
}

// Builds the key by which targets and token windows are compared: «Groß-Café» becomes grosscafe.
std::string fold(std::string_view text) {
  icu::UnicodeString u = toIcu(text);
  u.findAndReplace(u"ß", u"ss");
  u.foldCase();
  u = withoutDiacritics(u);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    UChar32 c = u.char32At(i);
    if (text::isLetterOrDigit(c)) kept.append(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return text::nfc(out);
}

// Keeps one row of the edit distance table and overwrites it in place. Two empty texts count as
// equal, one empty text as wholly different. «haus» and «maus» differ in one of four characters,
// which gives 0.75.
double similarity(std::string_view a, std::string_view b) {
  auto x = graphemeList(a), y = graphemeList(b);
  if (x.empty()) return y.empty() ? 1.0 : 0.0;
  if (y.empty()) return 0.0;
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    // Holds the previous row's value at j - 1, which has been overwritten by the time cell j is
    // computed.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      std::size_t above = row[j];
      std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  double d = static_cast<double>(row[y.size()]);
  return 1.0 - d / static_cast<double>(std::max(x.size(), y.size()));
}

// Entries that fold to fewer than two characters are dropped, and of entries with the same folded
// form only the first stays, so dictionary order decides which spelling is written.
std::vector<Target> Target::make(const std::vector<Word>& words) {
  std::vector<Target> out;
  std::unordered_set<std::string> folds;
  for (const Word& w : words) {
    Target t;
    t.text = std::string(text::trimSpaceCharacters(w.text));
    t.folded = fold(t.text);
    if (text::graphemeLength(t.folded) < 2 || !folds.insert(t.folded).second) continue;
    t.code = cologne(t.text);
    t.tokenCount = std::max<int>(1, static_cast<int>(text::splitAtCharacters(t.text, text::isWhiteSpaceOrLineBreak).size()));
    out.push_back(std::move(t));
  }
  return out;
}

// Walks the characters while open marks the first one of the current token. A hyphen or apostrophe
// stays in a token only between two word characters: «geht's gut-» gives «geht's» and «gut».
std::vector<Token> Token::split(std::string_view text) {
  std::vector<Token> out;
  auto gs = text::graphemes(text);
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t open = none;
  auto close = [&](std::size_t endIndex) {
    std::size_t s = gs[open].start, e = gs[endIndex - 1].end;
    out.push_back({std::string(text.substr(s, e - s)), {s, e}});
    open = none;
  };
  for (std::size_t k = 0; k < gs.size(); ++k) {
    bool word = isWordChar(gs[k].first);
    if (open == none) {
      if (word) open = k;
      continue;
    }
    if (word) continue;
    std::string_view c = gs[k].in(text);
    bool joiner = c == "-" || c == "'" || c == "\xE2\x80\x99";
    if (joiner && k + 1 < gs.size() && isWordChar(gs[k + 1].first)) continue;
    close(k);
  }
  if (open != none) close(gs.size());
  return out;
}

// Without isKnownWord each single token counts as known and the sound comparison is off, so only
// windows of several tokens with a matching folded spelling are replaced.
std::string correct(std::string_view text, const std::vector<Word>& words, const KnownWord& isKnownWord) {
  const auto targets = Target::make(words);
  if (targets.empty() || text.empty()) return std::string(text);
  const auto tokens = Token::split(text);
  if (tokens.empty()) return std::string(text);

  std::map<std::size_t, bool> memo;
  auto known = [&](std::size_t i) {
    auto it = memo.find(i);
    if (it != memo.end()) return it->second;
    bool k = isKnownWord ? isKnownWord(tokens[i].text) : true;
    memo.emplace(i, k);
    return k;
  };
  auto gapIsWhitespace = [&](std::size_t left) {
    std::string_view gap = text.substr(tokens[left].range.end, tokens[left + 1].range.start - tokens[left].range.end);
    for (const text::Grapheme& g : text::graphemes(gap))
      if (!text::isWhiteSpaceOrLineBreak(g.first)) return false;
    return true;
  };

  std::vector<Match> candidates;
  for (const Target& target : targets) {
    const std::size_t foldedLength = text::graphemeLength(target.folded);
    const auto foldedChars = text::graphemes(target.folded);
    for (std::size_t s = 0; s < tokens.size(); ++s) {
      // A word may have been heard as several, so a window may be two tokens longer than the
      // entry, up to four. A one-word entry is tried against one to three tokens.
      const std::size_t maxN = std::min<std::size_t>(static_cast<std::size_t>(target.tokenCount) + 2, 4);
      std::string joined;
      for (std::size_t n = 1; n <= maxN; ++n) {
        if (s + n > tokens.size()) break;
        if (n >= 2 && !gapIsWhitespace(s + n - 2)) break;
        joined += tokens[s + n - 1].text;
        const std::string key = fold(joined);
        if (key == target.folded) {
          std::size_t a = tokens[s].range.start, b = tokens[s + n - 1].range.end;
          if (text::nfc(text.substr(a, b - a)) == text::nfc(target.text)) continue;
          // A single known word is kept even if it differs from the entry only in case or marks,
          // since it may be meant as it stands.
          if (n == 1 && known(s)) continue;
          // A score of 2 outranks any similarity, which cannot exceed 1.
          candidates.push_back({s, s + n, target.text, 2.0});
          continue;
        }
        if (!isKnownWord || foldedLength < 6) continue;
        std::size_t keyLength = text::graphemeLength(key);
        std::size_t diff = keyLength > foldedLength ? keyLength - foldedLength : foldedLength - keyLength;
        // Integer division allows one character of difference for lengths 6 to 9 and two for 10 to
        // 14. This cheap test spares hopeless windows the callback and the edit distance.
        if (diff > foldedLength / 5) continue;
        bool anyKnown = false;
        for (std::size_t i = s; i < s + n && !anyKnown; ++i) anyKnown = known(i);
        if (anyKnown) continue;
        double sim = similarity(key, target.folded);
        if (sim < 0.8) continue;
        if (cologne(joined) != target.code) continue;
        auto keyChars = text::graphemes(key);
        bool sameFirst = !keyChars.empty() && keyChars[0].in(key) == foldedChars[0].in(target.folded);
        // A different first character needs a closer match: at six characters one substitution
        // gives 0.83 and is refused, at seven it gives 0.86 and passes.
        if (!sameFirst && sim < 0.85) continue;
        candidates.push_back({s, s + n, target.text, sim});
      }
    }
  }
  if (candidates.empty()) return std::string(text);
  // Best score first, then the longer window; the stable sort leaves remaining ties in dictionary
  // order and then from left to right.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Match& a, const Match& b) {
    if (a.score != b.score) return a.score > b.score;
    return (a.windowEnd - a.windowStart) > (b.windowEnd - b.windowStart);
  });
  std::vector<bool> covered(tokens.size(), false);
  std::vector<Match> accepted;
  for (const Match& m : candidates) {
    bool free = true;
    for (std::size_t i = m.windowStart; i < m.windowEnd && free; ++i) free = !covered[i];
    if (!free) continue;
    for (std::size_t i = m.windowStart; i < m.windowEnd; ++i) covered[i] = true;
    accepted.push_back(m);
  }
  // Replacing from the last window to the first keeps the byte ranges of the earlier ones valid,
  // although replacements change the length.
  std::sort(accepted.begin(), accepted.end(), [](const Match& a, const Match& b) { return a.windowStart > b.windowStart; });
  std::string out(text);
  for (const Match& m : accepted) {
    std::size_t a = tokens[m.windowStart].range.start, b = tokens[m.windowEnd - 1].range.end;
    out.replace(a, b - a, m.replacement);
  }
  return out;
}

}  // namespace quorvin::SoundAlike
