/*
 * Decides which audio windows are loud and long enough to use, orders transcript segments and
 * builds a meeting's German title. The functions keep no state between calls.
 */
#include "app/state/meeting_rules.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace murvel::meeting {

// The samples 0.3 and 0.4 give a sum of 0.25, a mean of 0.125 and a result of about 0.354.
float rootMeanSquare(std::span<const float> samples) {
  if (samples.empty()) return 0;
  float sum = 0;
  for (float s : samples) sum += s * s;
  return std::sqrt(sum / static_cast<float>(samples.size()));
}

bool windowHasSound(std::span<const float> samples) {
  // The length is tested first, so 2,399 samples are rejected without being read.
  return samples.size() >= kMinWindowSamples && rootMeanSquare(samples) > kSilenceRMS;
}

void sortSegments(std::vector<TranscriptSegment>& segments) {
  std::stable_sort(segments.begin(), segments.end(), [](const TranscriptSegment& a, const TranscriptSegment& b) {
    return a.startSeconds < b.startSeconds;
  });
}

std::string title(const std::optional<std::string>& sourceApp, TimePoint at, const icu::TimeZone* zone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8("d. MMM, HH:mm"), icu::Locale("de", "DE"), status);
  std::string date;
  if (U_SUCCESS(status)) {
    // Without a zone the formatter keeps the default one it was built with.
    if (zone) format.setTimeZone(*zone);
    const double millis =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
    icu::UnicodeString out;
    format.format(millis, out);
    out.toUTF8String(date);
  }
  return (sourceApp ? *sourceApp : std::string(kDefaultTitle)) + " · " + date;
}

}  // namespace murvel::meeting
