// SentencePiece pieces to text, and per-token times.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murvel::asr {

// True when the piece starts a word ("▁" or an ASCII "_" in front).
bool isWordStart(std::string_view piece);

// True when the piece, without one leading word marker, is a single punctuation mark
// of . , ! ? ; : ' " - ( ) [ ] { }.
bool isPunctuation(std::string_view piece);

// Joins the pieces: "<unk>", "<s>", "</s>" and "[BLANK]" give nothing; every "▁" becomes a
// space, except while the text is still empty, so there is never a leading space. No other
// change is made (no byte fallback, no space folding).
std::string detokenize(const std::vector<std::string>& pieces);

struct TimeSpan {
  int start = 0;  // 10 ms units
  int end = 0;
};

// Punctuation carries no time of its own: it gets the end of the latest non-punctuation
// token before it (start = end = that time); leading punctuation keeps its own.
void collapsePunctuationTimes(const std::vector<std::string>& pieces, std::vector<TimeSpan>& spans);

}  // namespace murvel::asr
