#include "kit/core/german/spoken_form.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "kit/core/german/chars.h"

namespace quorvin::SpokenForm {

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
  auto ws = chars::splitBy(text, chars::isWhitespace);
  std::size_t capitals = 0;
  for (std::size_t i = 0; i < ws.size(); ++i) {
    std::string_view w = ws[i];
    auto gs = chars::graphemes(w);
    std::size_t trailing = 0;
    for (std::size_t k = gs.size(); k > 0; --k) {
      if (chars::isLetterOrNumber(gs[k - 1].first)) {
        trailing = k;
        break;
      }
    }
    for (std::size_t k = trailing; k < gs.size(); ++k)
      if (isMark(gs[k].in(w))) return false;
    if (i == 0) continue;
    auto firstLetter = std::find_if(gs.begin(), gs.end(), [](const chars::Grapheme& g) { return chars::isLetter(g.first); });
    if (firstLetter == gs.end() || !chars::isUpper(firstLetter->first)) continue;
    std::string letters;
    std::string lowered = chars::lower(w);
    for (const chars::Grapheme& g : chars::graphemes(lowered))
      if (chars::isLetter(g.first)) letters += std::string(g.in(lowered));
    if (signWords().count(chars::nfc(letters))) continue;
    ++capitals;
  }
  std::size_t n = ws.size();
  std::size_t limit = std::max<std::size_t>(1, n == 0 ? 0 : (n - 1) / 4);
  return capitals <= limit;
}

}  // namespace quorvin::SpokenForm
