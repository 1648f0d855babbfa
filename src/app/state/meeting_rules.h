// The rules of a meeting recording that need no Qt: which channel window reaches the
// speech engine, the times of its segment, the order of the stored segments, the stored
// duration and the title.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/timezone.h>

#include "base/iso_date.h"
#include "core/workspace/meeting.h"

namespace murvel::meeting {

inline constexpr size_t kMinWindowSamples = 2400;  // 0.15 s
inline constexpr float kSilenceRMS = 0.008f;
inline constexpr const char* kMicrophoneSpeaker = "Ich";
inline constexpr const char* kSystemSpeaker = "Teilnehmer";
inline constexpr const char* kDefaultTitle = "Meeting";
inline constexpr const char* kLanguage = "auto";
inline constexpr size_t kSummaryExcerptChars = 12000;

// Root mean square in 32-bit float; 0 for no samples.
float rootMeanSquare(std::span<const float> samples);
// At least 2,400 samples whose root mean square is above 0.008.
bool windowHasSound(std::span<const float> samples);
// A segment lasts at least one second.
inline double segmentEnd(double windowStart, double windowEnd) {
  return windowEnd > windowStart + 1 ? windowEnd : windowStart + 1;
}
inline double storedDuration(double elapsedSeconds) { return elapsedSeconds > 1.0 ? elapsedSeconds : 1.0; }
// By start time; segments that start together keep their order ("Ich" before
// "Teilnehmer" within a window).
void sortSegments(std::vector<TranscriptSegment>& segments);
// "<source application or Meeting> · d. MMM, HH:mm" in German, in `zone` (default: the
// system's time zone).
std::string title(const std::optional<std::string>& sourceApp, TimePoint at, const icu::TimeZone* zone = nullptr);

}  // namespace murvel::meeting
