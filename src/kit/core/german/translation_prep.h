// Prepares dictated German for translation: spoken clock times become digits, and a
// text is translated line by line through the caller's function.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvin::TranslationPrep {

// «halb drei» becomes «2:30», «viertel nach acht» «8:15», «dreiviertel zehn» «9:45».
std::string clockTimes(std::string_view text);

// Calls `translate` once per non-blank line, in order; empty lines stay empty. An
// exception from `translate` ends the operation with that exception.
using Translate = std::function<std::string(const std::string&)>;
std::string translatingLines(std::string_view text, const Translate& translate);

}  // namespace quorvin::TranslationPrep
