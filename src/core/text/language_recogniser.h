// Statistical language identification for the language guess: the most likely languages
// of a text with their shares. The guess itself is rule-based and only asks a recogniser
// when the marker words of German and English are tied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murvel {

struct LanguageHypothesis {
  std::string code;    // ISO 639-1, e.g. "de"
  double probability;  // 0 ... 1
  bool operator==(const LanguageHypothesis&) const = default;
};

class LanguageRecogniser {
public:
  virtual ~LanguageRecogniser() = default;
  // At most `maximum` hypotheses, most likely first; none for a text without letters.
  virtual std::vector<LanguageHypothesis> hypotheses(std::string_view text, int maximum) const = 0;
};

// CLD2 with its best-effort answer for short texts; a language's probability is its share
// of the text. Stateless and safe from any thread.
class Cld2LanguageRecogniser final : public LanguageRecogniser {
public:
  std::vector<LanguageHypothesis> hypotheses(std::string_view text, int maximum) const override;
};

// The recogniser the language guess uses by default.
const LanguageRecogniser& defaultLanguageRecogniser();

}  // namespace murvel
