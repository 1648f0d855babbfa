// The text engines that can refine a transcript: five downloadable chat models, the
// system's own language model (never available on Linux) and rule-based clean-up only.
// The raw value is stored in the settings; the display name is stored in history records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/workspace/settings_enums.h"

namespace murvel {

enum class LocalLLMEngineID {
  mlxGemma3_4B, mlxQwen3_1_7B, mlxGemma3_1B, mlxQwen3_4B, mlxQwen25_3B, appleIntelligence, fastCleanOnly
};

// For the downloadable models, the hub repository identifier; also the id and JSON form.
std::string_view rawValue(LocalLLMEngineID v);
// Exact, case-sensitive; anything else gives nullopt.
template <> std::optional<LocalLLMEngineID> fromRawValue<LocalLLMEngineID>(std::string_view raw);
// The seven engines in catalogue order (the order the language-model service walks).
template <> const std::vector<LocalLLMEngineID>& allCases<LocalLLMEngineID>();

std::string_view displayName(LocalLLMEngineID v);
std::string_view badge(LocalLLMEngineID v);
std::string_view approximateSizeLabel(LocalLLMEngineID v);  // display text only
std::string_view subtitle(LocalLLMEngineID v);
bool isMLX(LocalLLMEngineID v);    // a downloadable hub model
bool isQwen3(LocalLLMEngineID v);  // chat template takes the thinking switch

}  // namespace murvel

namespace murvel::json {
template <> struct Coder<LocalLLMEngineID> : EnumCoder<LocalLLMEngineID> {};
}  // namespace murvel::json
