// The rule-based text decisions around the language model: language guess, noise and
// clean-dictation tests, clean-up of a raw transcript, sanitising of a model's answer and
// detection of a learned word after a user's edit.
//
// All functions are pure, never fail and are safe to call from any thread. Texts are
// UTF-8; lengths count user-perceived characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace/dictionary.h"
#include "core/workspace/settings_enums.h"

namespace murvel {

class LanguageRecogniser;

namespace FastCleaner {

// Selects filler rules, prompt templates and the meeting-summary language.
enum class DetectedLanguage { german, english, other };

// "de", "en", "other".
std::string_view rawValue(DetectedLanguage language);

// German or English for the automatic preference; otherwise fixed by the preference
// (German, English, or `other` for any other concrete language).
DetectedLanguage detectLanguage(std::string_view text, LanguagePreference preference);
// The same with a given recogniser for the tie-break (the default one stands on CLD2).
DetectedLanguage detectLanguage(std::string_view text, LanguagePreference preference,
                                const LanguageRecogniser& recogniser);

// True when the text holds nothing but hesitation sounds (or nothing at all).
bool isNoiseOrNonSpeech(std::string_view text);

// True for a short dictation that is already well-formed, so that the standard mode can
// skip the language model.
bool isAlreadyCleanStandardDictation(std::string_view text, DetectedLanguage language);

// Tidies a raw transcript without a model: a whole-utterance snippet, fillers, the
// personal dictionary, inline snippets, spacing before marks, first capital. User terms
// match literally as whole words without regard to case and are inserted literally.
std::string clean(std::string_view text, const std::vector<DictionaryEntry>& dictionary,
                  const std::vector<VoiceSnippet>& snippets, LanguagePreference language);

// Strips reasoning blocks, code fences and wrapping quotes from a model's answer and
// returns `fallback` instead when the answer is empty or does not look trustworthy.
std::string sanitizeLLMOutput(std::string_view output, std::string_view fallback, bool isCommandMode,
                              bool isTranslation);

struct LearnedWordCandidate {
  std::string spoken;   // lower-cased
  std::string written;  // as typed
  bool operator==(const LearnedWordCandidate&) const = default;
};

// A new dictionary pair when `edited` differs from `original` by one small correction
// that the dictionary does not hold yet.
std::optional<LearnedWordCandidate> detectLearnedWordCandidate(std::string_view original, std::string_view edited,
                                                               const std::vector<DictionaryEntry>& existingDictionary);

struct IncrementalEdit {
  size_t deleteCount = 0;  // characters to delete from the end of `previous`
  std::string insertText;  // text to insert after that
  bool operator==(const IncrementalEdit&) const = default;
};

// How to turn `previous` into `updated` by deleting a tail and inserting new text.
IncrementalEdit computeIncrementalEdit(std::string_view previous, std::string_view updated);

}  // namespace FastCleaner

// "de", "en" and "other" only.
template <>
std::optional<FastCleaner::DetectedLanguage> fromRawValue<FastCleaner::DetectedLanguage>(std::string_view raw);

}  // namespace murvel
