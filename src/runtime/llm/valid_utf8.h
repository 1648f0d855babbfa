// The bytes of an answer as text: the model's pieces may split or botch a character.
#pragma once

#include <string>
#include <string_view>

namespace murvel::llm {

// Replaces invalid UTF-8 by U+FFFD and drops a sequence cut off at the end.
std::string toValidUtf8(std::string_view bytes);

}  // namespace murvel::llm
