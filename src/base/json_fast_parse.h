// A faster reader for large JSON documents (the workspace file runs to megabytes).
// It accepts exactly the documents that json::parse accepts (NUL padding after the
// document included) and gives the same value;
// only nesting deeper than 4096 levels is refused in addition.
#pragma once

#include <string_view>

#include "base/json.h"

namespace murvel::json {

// Malformed text (including invalid UTF-8 and numbers out of range) is a DecodeError.
Json parseFast(std::string_view text);

}  // namespace murvel::json
