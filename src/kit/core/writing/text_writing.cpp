#include "kit/core/writing/text_writing.h"

#include <condition_variable>
#include <mutex>

namespace quorvin {

namespace {
constexpr std::string_view availabilityNames[] = {"available", "deviceNotEligible", "notEnabled", "notReady",
                                                  "unsupportedLanguage"};
}

std::string_view rawValue(TextWriterAvailability a) { return availabilityNames[static_cast<size_t>(a)]; }

std::optional<TextWriterAvailability> textWriterAvailabilityFromRaw(std::string_view raw) {
  for (size_t i = 0; i < std::size(availabilityNames); ++i)
    if (availabilityNames[i] == raw) return static_cast<TextWriterAvailability>(i);
  return std::nullopt;
}

const char* TextWriterError::what() const noexcept {
  switch (kind_) {
    case Kind::unavailable: return "text writer unavailable";
    case Kind::timedOut: return "text writer timed out";
    case Kind::empty: return "text writer gave no text";
  }
  return "text writer error";
}

std::string ScriptedTextWriter::reply(const std::string&, const std::string& saying, Tone tone, const std::string&,
                                      std::stop_token cancel) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock l(m);
  if (cv.wait_for(l, cancel, std::chrono::milliseconds(400), [] { return false; }) || cancel.stop_requested())
    throw CancellationError();
  switch (tone) {
    case Tone::original: return saying;
    case Tone::casual: return "Klar! Schaff’s aber erst um 18 Uhr, okay?";
    case Tone::polite: return "Mache ich gern! Ich schaffe es allerdings erst um 18 Uhr. Passt das für dich?";
    case Tone::clear: return "Ja, ich hole sie ab, aber erst um 18 Uhr.";
  }
  return saying;
}

}  // namespace quorvin
