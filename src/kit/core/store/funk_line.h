// One-line status texts of the kit, each with its spoken form for screen readers:
// shown parts joined by " · " (no-break space before the dot), spoken parts by ", ".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/core/store/records.h"

namespace quorvin {

struct FunkLine {
  std::string text;
  std::string accessibilityLabel;

  static const std::string separator;  // U+00A0 U+00B7 U+0020
  static const std::string arrow;      // U+2192 U+00A0

  static FunkLine recordingStatus(bool paused, std::int64_t seconds, bool interrupted);
  static FunkLine target(const std::string& destination, const std::optional<std::string>& profile,
                         const std::optional<std::string>& tone);
  static FunkLine lastDictation(TimePoint time, const std::string& place, const std::string& placeAccessibility);
  static FunkLine historyMeta(TimePoint time, const std::string& place, const std::string& placeAccessibility,
                              const std::optional<std::string>& tone, double duration, bool unpolished);
  // One to three lines, richest first, without repeated texts.
  static std::vector<FunkLine> metaVariants(TimePoint time, const std::string& place,
                                            const std::string& placeAccessibility,
                                            const std::optional<std::string>& tone, double duration, bool unpolished);
  static FunkLine day(const std::string& title, std::int64_t texts, std::int64_t words);
  static FunkLine day(const std::string& title, const std::vector<Dictation>& items);
  static std::int64_t wordCount(std::string_view text);
  static std::string clockTime(TimePoint time);
  static std::string timeAccessibility(TimePoint time);

  bool operator==(const FunkLine&) const = default;
};

}  // namespace quorvin
