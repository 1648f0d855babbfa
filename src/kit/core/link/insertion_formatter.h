// Fits a dictation to the text around the cursor: a space where one is missing, a
// capital at a sentence start, a small letter inside a sentence, and no full stop in
// the middle of a sentence that goes on after the cursor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quorvin::InsertionFormatter {

std::string format(std::string_view text, std::optional<std::string_view> before,
                   std::optional<std::string_view> after);
// The space that format puts before `text` when `before` is the text before the cursor:
// " " unless either is empty or `before` ends in white space or an opening bracket or quote.
std::string leadingSeparator(std::string_view text, std::optional<std::string_view> before);
bool keepsCapital(std::string_view text);
const std::unordered_set<std::string>& lowercaseStarters();

}  // namespace quorvin::InsertionFormatter
