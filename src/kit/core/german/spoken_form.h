// Tells raw recogniser output (punctuation still spoken, hardly any capitals) from
// text that is already punctuated and capitalised.
#pragma once

#include <string_view>

namespace quorvin::SpokenForm {

bool isRaw(std::string_view text);

}  // namespace quorvin::SpokenForm
