// Corrects misheard dictionary words in a transcript: runs of one to four words that
// spell a dictionary word once case, diacritics and spacing are ignored, or that
// sound like it (Cologne phonetics) and are spelled much like it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "kit/core/store/records.h"

namespace quorvin::SoundAlike {

namespace text = murvel::text;

struct Target {
  std::string text;
  std::string folded;
  std::string code;
  int tokenCount = 1;

  static std::vector<Target> make(const std::vector<Word>& words);
};

struct Token {
  std::string text;
  text::TextRange range;

  static std::vector<Token> split(std::string_view text);
};

struct Match {
  std::size_t windowStart = 0;
  std::size_t windowEnd = 0;  // one behind the last token
  std::string replacement;
  double score = 0;
};

// Kölner Phonetik of the Latin letters of the text.
std::string cologne(std::string_view text);
// "ß" as "ss", case and diacritics folded, letters and numbers only.
std::string fold(std::string_view text);
// 1 - Levenshtein distance / longer length, over user-perceived characters.
double similarity(std::string_view a, std::string_view b);

using KnownWord = std::function<bool(const std::string&)>;
std::string correct(std::string_view text, const std::vector<Word>& words, const KnownWord& isKnownWord = nullptr);

}  // namespace quorvin::SoundAlike
