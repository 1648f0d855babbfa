/*
 * Decides where text gets spaces, which recent text serves as context, when a recording counts as
 * a tap and when a spoken sentence has ended. The text functions work on their arguments alone;
 * the pause tracker keeps its times between ticks and works out its thresholds from the noise
 * level on each one.
 */
#include "app/state/dictation_rules.h"

#include <algorithm>

#include "base/characters.h"
#include "base/text.h"

namespace murvel::dictation {

std::string normalizeChunkSpacing(std::string_view input) {
  std::string s = text::trimmed(input);
  if (s.empty()) return {};
  s = text::replaceAll(s, "[ \\t]{2,}", " ");
  // The letter before the mark must be lowercase and the word after it needs a lowercase second
  // letter, so "3.14" and "z.B." stay as they are.
  return text::replaceAll(s, "(?<=[a-zäöüß][\\.\\!\\?])(?=[A-ZÄÖÜ][a-zäöüß])", " ");
}

std::string sentenceJoinSeparator(const std::vector<std::string>& previousChunks, std::string_view nextChunk) {
  if (previousChunks.empty()) return {};
  const std::string& last = previousChunks.back();
  if (last.empty()) return {};
  char end = last.back();
  if (end == ' ' || end == '\n' || end == '\r') return {};
  if (nextChunk.empty()) return " ";
  static constexpr std::string_view kClosers = ",.;:!?)]";
  return kClosers.find(nextChunk.front()) == std::string_view::npos ? " " : "";
}

std::optional<std::string> recentCommittedContext(const std::vector<std::string>& chunks, size_t maxChars) {
  if (chunks.empty()) return std::nullopt;
  size_t first = chunks.size() > kContextChunks ? chunks.size() - kContextChunks : 0;
  std::string joined = joinWithSpaces(std::vector<std::string>(chunks.begin() + static_cast<std::ptrdiff_t>(first), chunks.end()));
  if (joined.empty()) return std::nullopt;
  if (text::graphemeLength(joined) <= maxChars) return joined;
  return text::graphemeSuffix(joined, maxChars);
}

std::string joinWithSpaces(const std::vector<std::string>& pieces) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += ' ';
    out += pieces[i];
  }
  return out;
}

bool isTooShort(double durationSeconds, size_t sampleCount) {
  return durationSeconds < kMinDurationSeconds || sampleCount <= kMaxTapSamples;
}

LiveThresholds liveThresholds(float noiseLevel) {
  // Offset and bounds are all higher for speech, so its threshold stays above the silence one:
  // noise 0.1 gives 0.19 and 0.145, noise 0.5 hits the caps 0.48 and 0.36.
  return {std::clamp(noiseLevel + 0.09f, 0.14f, 0.48f), std::clamp(noiseLevel + 0.045f, 0.08f, 0.36f)};
}

bool PauseTracker::tick(float level, float noiseLevel, Clock::time_point now) {
  LiveThresholds t = liveThresholds(noiseLevel);
  if (level >= t.speech) {
    if (!speechStart_) speechStart_ = now;
    silenceStart_.reset();
    speechHeard_ = true;
    return false;
  }
  if (!speechHeard_) return false;
  // Between the thresholds: neither a pause nor its end.
  if (level > t.silence) return false;
  if (!silenceStart_) {
    silenceStart_ = now;
    return false;
  }
  bool longSilence = now - *silenceStart_ >= kMinSilence;
  // After a commit the start is empty, so lasting silence cannot commit again until a loud tick
  // sets it, even while speechHeard_ is still true.
  bool longSpeech = speechStart_ && now - *speechStart_ >= kMinSinceSpeech;
  if (!longSilence || !longSpeech) return false;
  speechStart_.reset();
  silenceStart_.reset();
  return true;
}

}  // namespace murvel::dictation
