#include "app/state/dictation_rules.h"

#include <unicode/brkiter.h>

#include <algorithm>
#include <memory>

#include "base/text.h"

namespace murvel::dictation {

std::string normalizeChunkSpacing(std::string_view input) {
  std::string s = text::trimmed(input);
  if (s.empty()) return {};
  s = text::replaceAll(s, "[ \\t]{2,}", " ");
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

namespace {

std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString& u) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return nullptr;
  it->setText(u);
  return it;
}

}  // namespace

std::string firstCharacters(const std::string& s, size_t count) {
  icu::UnicodeString u = text::toIcu(s);
  auto it = characterBreaks(u);
  if (!it) return s;
  int32_t pos = it->first();
  for (size_t n = 0; n < count; ++n) {
    int32_t next = it->next();
    if (next == icu::BreakIterator::DONE) return s;
    pos = next;
  }
  return text::toUtf8(u.tempSubString(0, pos));
}

std::string lastCharacters(const std::string& s, size_t count) {
  icu::UnicodeString u = text::toIcu(s);
  auto it = characterBreaks(u);
  if (!it) return s;
  int32_t pos = it->last();
  for (size_t n = 0; n < count; ++n) {
    int32_t prev = it->previous();
    if (prev == icu::BreakIterator::DONE) return s;
    pos = prev;
  }
  return text::toUtf8(u.tempSubString(pos));
}

std::optional<std::string> recentCommittedContext(const std::vector<std::string>& chunks, size_t maxChars) {
  if (chunks.empty()) return std::nullopt;
  size_t first = chunks.size() > kContextChunks ? chunks.size() - kContextChunks : 0;
  std::string joined = joinWithSpaces(std::vector<std::string>(chunks.begin() + static_cast<std::ptrdiff_t>(first), chunks.end()));
  if (joined.empty()) return std::nullopt;
  if (text::graphemeLength(joined) <= maxChars) return joined;
  return lastCharacters(joined, maxChars);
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
  bool longSpeech = speechStart_ && now - *speechStart_ >= kMinSinceSpeech;
  if (!longSilence || !longSpeech) return false;
  speechStart_.reset();
  silenceStart_.reset();
  return true;
}

}  // namespace murvel::dictation
