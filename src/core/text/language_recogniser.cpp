/*
 * Asks CLD2 for the languages of a text and turns its three fixed result slots into a list of
 * codes with shares from 0 to 1. Callers reach it through one shared, stateless instance.
 */
#include "core/text/language_recogniser.h"

#include <climits>
#include <cstdio>  // compact_lang_det.h uses FILE without including it

#include <compact_lang_det.h>
#include <encodings.h>

namespace murvel {

std::vector<LanguageHypothesis> Cld2LanguageRecogniser::hypotheses(std::string_view text, int maximum) const {
  std::vector<LanguageHypothesis> out;
  // CLD2 takes the length as an int, so a longer text is turned away before the cast.
  if (text.empty() || maximum <= 0 || text.size() > static_cast<size_t>(INT_MAX)) return out;
  CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
  CLD2::Language languages[3];
  int percents[3];
  double scores[3];
  int textBytes = 0, validPrefix = 0;
  bool reliable = false;
  // Without best effort CLD2 answers "unknown" for most short dictations.
  CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), static_cast<int>(text.size()), true, &hints,
                                          CLD2::kCLDFlagBestEffort, languages, percents, scores, nullptr,
                                          &textBytes, &reliable, &validPrefix);
  for (int i = 0; i < 3 && static_cast<int>(out.size()) < maximum; ++i) {
    // Unfilled slots are skipped rather than ending the loop. A percentage of 62 becomes 0.62.
    if (languages[i] == CLD2::UNKNOWN_LANGUAGE || percents[i] <= 0) continue;
    out.push_back({CLD2::LanguageCode(languages[i]), percents[i] / 100.0});
  }
  return out;
}

const LanguageRecogniser& defaultLanguageRecogniser() {
  static const Cld2LanguageRecogniser recogniser;
  return recogniser;
}

}  // namespace murvel
