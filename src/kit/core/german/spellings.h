// Applies the written spellings of dictionary words to a transcript, and builds the
// hint words a recogniser is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/core/store/records.h"

namespace quorvin::Spellings {

std::string apply(std::string_view text, const std::vector<Word>& words);
std::vector<std::string> contextual(const std::vector<Word>& words, const std::vector<std::string>& names, int limit);

}  // namespace quorvin::Spellings
