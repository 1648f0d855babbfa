/*
 * Judges a text by two signs: a punctuation mark at the end of a word rules out raw output, and
 * otherwise the number of capitalised words decides.
 */
#include "kit/core/german/spoken_form.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "base/text.h"

namespace quorvin::SpokenForm {

namespace text = murvel::text;

namespace {

bool isMark(std::string_view s) {
  return s == "." || s == "," || s == ";" || s == ":" || s == "!" || s == "?";
}

const std::unordered_set<std::string>& signWords() {
  static const std::unordered_set<std::string> s = {"punkt", "komma", "fragezeichen", "ausrufezeichen",
                                                    "doppelpunkt"};
  return s;
}

}  // namespace

bool isRaw(std::string_view text) {
  auto ws = text::splitAtCharacters(text, text::isWhiteSpaceOrLineBreak);
  std::size_t capitals = 0;
  for (std::size_t i = 0; i < ws.size(); ++i) {
    std::string_view w = ws[i];
    auto gs = text::graphemes(w);
    // One past the last letter or digit. It stays 0 for a word without any, so a lone «.» counts
    // as a mark while the one in «3.5» does not.
    std::size_t trailing = 0;
    for (std::size_t k = gs.size(); k > 0; --k) {
      if (text::isLetterOrDigit(gs[k - 1].first)) {
        trailing = k;
        break;
      }
    }
    for (std::size_t k = trailing; k < gs.size(); ++k)
      if (isMark(gs[k].in(w))) return false;
    if (i == 0) continue;
    auto firstLetter = std::find_if(gs.begin(), gs.end(), [](const text::Grapheme& g) { return text::isLetter(g.first); });
    if (firstLetter == gs.end() || !text::isUpper(firstLetter->first)) continue;
    std::string letters;
    std::string lowered = text::lowercased(w);
    for (const text::Grapheme& g : text::graphemes(lowered))
      if (text::isLetter(g.first)) letters += std::string(g.in(lowered));
    // Dictated sign names such as «Komma» point to raw text, so their capitals do not count
    // against it.
    if (signWords().count(text::nfc(letters))) continue;
    ++capitals;
  }
  std::size_t n = ws.size();
  // One capital is tolerated, and more only from nine words on: nine allow (9 - 1) / 4 = 2. The
  // test for 0 keeps n - 1 from wrapping; an empty text counts as raw.
  std::size_t limit = std::max<std::size_t>(1, n == 0 ? 0 : (n - 1) / 4);
  return capitals <= limit;
}

}  // namespace quorvin::SpokenForm
