// What the companion link takes of the kit's records: the writing tone. The kit's
// records header provides it; until that header is part of the build, the tone is
// declared here with the same names and values, so link code is written once
// against those names.
#pragma once

#if __has_include("kit/core/store/records.h")
#include "kit/core/store/records.h"
#else

#include <optional>
#include <string_view>
#include <vector>

namespace quorvin {

enum class Tone { original, casual, polite, clear };

inline std::string_view rawValue(Tone t) {
  switch (t) {
    case Tone::original: return "original";
    case Tone::casual: return "casual";
    case Tone::polite: return "polite";
    case Tone::clear: return "clear";
  }
  return "original";
}

inline std::optional<Tone> toneFromRaw(std::string_view raw) {
  for (Tone t : {Tone::original, Tone::casual, Tone::polite, Tone::clear})
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

}  // namespace quorvin

#endif
