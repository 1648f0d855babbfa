// The fixed instruction that asks the language model for a meeting summary in the
// sections that MeetingSummary::parse reads.
#pragma once

#include <string_view>

#include "core/text/fast_cleaner.h"

namespace murvel::MeetingPromptBuilder {

// German for German meetings, English otherwise.
std::string_view automaticSummaryInstruction(FastCleaner::DetectedLanguage language);

}  // namespace murvel::MeetingPromptBuilder
