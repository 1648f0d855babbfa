// The first or last n user-perceived characters (grapheme clusters) of a UTF-8 string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murvel::text {

std::string graphemePrefix(std::string_view s, size_t n);
std::string graphemeSuffix(std::string_view s, size_t n);

}  // namespace murvel::text
