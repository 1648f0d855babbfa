#include "kit/core/link/insertion_formatter.h"

#include <vector>

#include <unicode/uchar.h>

#include "base/text.h"

namespace quorvin::InsertionFormatter {

namespace text = murvel::text;

const std::unordered_set<std::string>& lowercaseStarters() {
  static const std::unordered_set<std::string> s = [] {
    std::unordered_set<std::string> t;
    for (const char* w : {"und", "aber", "oder", "dann", "also", "ich", "du", "er", "sie", "es", "wir", "ihr", "der",
                          "die", "das", "ein", "eine", "einen", "dem", "den", "mit", "für", "auf", "in", "an", "zu",
                          "um", "bis", "noch", "auch", "ja", "nein", "nicht", "kein", "keine", "bitte", "danke",
                          "morgen", "heute", "gestern", "wenn", "weil", "dass", "ob", "wie", "was", "wo", "wann",
                          "warum", "schon", "gerne", "gern", "klar", "okay", "ok", "so", "and", "but", "or", "the",
                          "a", "an", "i", "you", "we", "it", "to", "for", "with"})
      t.insert(text::nfc(w));
    return t;
  }();
  return s;
}

bool keepsCapital(std::string_view text) {
  std::string_view first;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == ',' || text[i] == '.') {
      if (i > start) {
        first = text.substr(start, i - start);
        break;
      }
      start = i + 1;
    }
  }
  return lowercaseStarters().count(text::lowerKey(first)) == 0;
}

std::string leadingSeparator(std::string_view rawText, std::optional<std::string_view> before) {
  if (text::trimSpaceCharacters(rawText).empty() || !before || before->empty()) return {};
  const auto chars = text::graphemes(*before);
  if (chars.empty() || text::isWhiteSpaceOrLineBreak(chars.back().first)) return {};
  const std::string_view last = chars.back().in(*before);
  const bool opener = last == "(" || last == "[" || last == "\xE2\x80\x9E" || last == "\"" || last == "'";
  return opener ? std::string() : std::string(" ");
}

std::string format(std::string_view rawText, std::optional<std::string_view> before,
                   std::optional<std::string_view> after) {
  std::string text(text::trimSpaceCharacters(rawText));
  if (text.empty()) return {};
  std::string_view b = before.value_or(std::string_view());
  std::string_view bt = text::trimCharactersWhere(b, [](const text::Grapheme& g) { return text::isWhiteSpace(g.first); });
  auto bChars = text::graphemes(b);
  auto btChars = text::graphemes(bt);
  // A CR LF pair ends a line as much as a bare line feed.
  const bool bEndsWithLineFeed = !bChars.empty() && text::isLineFeed(bChars.back(), b);
  const bool btEndsSentence = !btChars.empty() && [&] {
    std::string_view last = btChars.back().in(bt);
    return last == "." || last == "!" || last == "?" || text::isLineFeed(btChars.back(), bt);
  }();
  const bool sentenceStart = bt.empty() || btEndsSentence || bEndsWithLineFeed;
  const std::string separator = leadingSeparator(text, before);

  auto textChars = text::graphemes(text);
  std::string firstChar(textChars[0].in(text));
  std::string rest = text.substr(textChars[0].end);
  if (sentenceStart) {
    text = text::uppercased(firstChar) + rest;
  } else if (text::isUpper(textChars[0].first) && !keepsCapital(text)) {
    text = text::lowercased(firstChar) + rest;
  }
  text = separator + text;
  if (after && !after->empty()) {
    auto a = text::graphemes(*after);
    UChar32 c = a[0].first;
    if ((text::isLetter(c) && text::isLower(c)) || text::isNumber(c)) {
      while (!text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '?')) text.pop_back();
      text += " ";
    } else if (text::isLetter(c)) {
      text += " ";
    }
  }
  return text;
}

}  // namespace quorvin::InsertionFormatter
