// The decisions of a dictation that need no Qt and no service: how pieces of text are
// joined, when a recording is too short, the live loop's pause detection and the context
// handed to the language model. Pure functions and small value types; tests drive them
// directly.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::dictation {

using Clock = std::chrono::steady_clock;

inline constexpr int kSampleRate = 16000;
// A recording shorter than this, or with at most this many samples, is a tap.
inline constexpr double kMinDurationSeconds = 0.22;
inline constexpr size_t kMaxTapSamples = 3199;
// The gated audio the stop pipeline needs before it transcribes.
inline constexpr size_t kMinGatedStopSamples = 1600;
// The gated audio a live sentence needs (0.5 s).
inline constexpr size_t kMinGatedLiveSamples = 8000;
inline constexpr size_t kContextCharacters = 600;
inline constexpr size_t kContextChunks = 6;

// Trims, folds runs of blanks and tabs to one space and puts a space between a sentence
// end and a following capitalised word ("Hallo.Wie" -> "Hallo. Wie").
std::string normalizeChunkSpacing(std::string_view text);
// The separator between the live sentences already inserted and the next piece.
std::string sentenceJoinSeparator(const std::vector<std::string>& previousChunks, std::string_view nextChunk);
// The last six chunks joined by single spaces, cut to their last `maxChars` characters;
// nothing when there is no chunk or the joined text is empty.
std::optional<std::string> recentCommittedContext(const std::vector<std::string>& chunks, size_t maxChars);
// The pieces joined by single spaces, empty pieces included as they are.
std::string joinWithSpaces(const std::vector<std::string>& pieces);

// The length rule of the stop pipeline.
bool isTooShort(double durationSeconds, size_t sampleCount);

// Thresholds of the live loop on the meter's scale (0 to 1), from the noise level.
struct LiveThresholds {
  float speech = 0;
  float silence = 0;
};
LiveThresholds liveThresholds(float noiseLevel);

// The pause detection of the live loop: fed one level per tick, it says when a sentence
// is finished. A commit needs 1.65 s of silence, measured from the first silent tick,
// and 1.6 s since the speech of the segment began.
class PauseTracker {
public:
  static constexpr std::chrono::milliseconds kMinSilence{1650};
  static constexpr std::chrono::milliseconds kMinSinceSpeech{1600};

  // True when the tick should commit; the times are cleared then.
  bool tick(float level, float noiseLevel, Clock::time_point now);
  // After a commit attempt: wait for new speech.
  void clearSpeechHeard() { speechHeard_ = false; }

  bool speechHeard() const { return speechHeard_; }
  bool pausing() const { return silenceStart_.has_value(); }

private:
  std::optional<Clock::time_point> speechStart_;
  std::optional<Clock::time_point> silenceStart_;
  bool speechHeard_ = false;
};

}  // namespace murvel::dictation
