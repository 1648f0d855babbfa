// The system and user prompts a local language model receives: cleaning a dictation
// (German or English template), cleaning and translating it, and rewriting selected text
// by a spoken instruction.
//
// No system prompt holds the transcript, the selection, the instruction or the previous
// context, so consecutive dictations in the same mode, language, application and
// dictionary share one system prompt and with it a prepared model session.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/fast_cleaner.h"
#include "core/workspace/dictionary.h"
#include "core/workspace/mode.h"
#include "core/workspace/settings_enums.h"

namespace murvel::PromptBuilder {

struct BuiltPrompt {
  std::string system;  // rules, style, application, spellings
  std::string user;    // optional previous context and the text in tags
  bool operator==(const BuiltPrompt&) const = default;
};

// The transcript is inserted unchanged; the previous context trimmed, and absent when
// nothing is left. An application name counts as given whenever one is passed, even an
// empty one. The dictionary contributes the first 25 non-blank written forms.
BuiltPrompt dictationPrompt(std::string_view transcript, const MurvelMode& mode, FastCleaner::DetectedLanguage language,
                            std::optional<std::string_view> appName, const std::vector<DictionaryEntry>& dictionary,
                            std::optional<std::string_view> previousContext);

// Always the English template, naming the target language by its English name.
BuiltPrompt translationDictationPrompt(std::string_view transcript, LanguagePreference targetLanguage,
                                       const MurvelMode& mode, std::optional<std::string_view> appName,
                                       const std::vector<DictionaryEntry>& dictionary,
                                       std::optional<std::string_view> previousContext);

BuiltPrompt commandPrompt(std::string_view selectedText, std::string_view spokenInstruction,
                          FastCleaner::DetectedLanguage language, std::optional<std::string_view> appName);

}  // namespace murvel::PromptBuilder
