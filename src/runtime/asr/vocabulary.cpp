#include "runtime/asr/vocabulary.h"

#include <array>

namespace murvel::asr {

namespace {

constexpr std::string_view kMarker = "\xE2\x96\x81";  // U+2581

std::string_view withoutMarker(std::string_view piece) {
  if (piece.starts_with(kMarker)) return piece.substr(kMarker.size());
  if (piece.starts_with('_')) return piece.substr(1);
  return piece;
}

}  // namespace

bool isWordStart(std::string_view piece) { return piece.starts_with(kMarker) || piece.starts_with('_'); }

bool isPunctuation(std::string_view piece) {
  const std::string_view rest = withoutMarker(piece);
  return rest.size() == 1 && std::string_view(".,!?;:'\"-()[]{}").find(rest[0]) != std::string_view::npos;
}

std::string detokenize(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) {
    if (piece == "<unk>" || piece == "<s>" || piece == "</s>" || piece == "[BLANK]") continue;
    std::string_view rest = piece;
    while (!rest.empty()) {
      if (rest.starts_with(kMarker)) {
        if (!text.empty()) text += ' ';
        rest.remove_prefix(kMarker.size());
      } else {
        text += rest[0];
        rest.remove_prefix(1);
      }
    }
  }
  return text;
}

void collapsePunctuationTimes(const std::vector<std::string>& pieces, std::vector<TimeSpan>& spans) {
  int lastEnd = -1;
  for (std::size_t i = 0; i < pieces.size() && i < spans.size(); ++i) {
    if (isPunctuation(pieces[i])) {
      if (lastEnd >= 0) spans[i] = {lastEnd, lastEnd};
    } else {
      lastEnd = spans[i].end;
    }
  }
}

}  // namespace murvel::asr
