// How the kit talks to a dictation engine, whatever the engine: the transcriber
// interface, the events of a running transcription with the two-part live text, the
// shared pause flag a host pauses a recording with, and the comparison that tells which
// words of a final text differ from what was shown live.
//
// Operations that wait block their caller; a host never calls two operations of one
// transcriber at the same time.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/core/transcription/event_stream.h"

namespace quorvin {

// The live text: words the recogniser will no longer change, then the changing tail.
struct LiveTranscript {
  std::string finalized;
  std::string volatile_;

  // Both strings empty as stored (blanks count as text).
  bool isEmpty() const { return finalized.empty() && volatile_.empty(); }
  // Both parts trimmed of space separators and tabs (line breaks stay), joined by one blank.
  std::string full() const;

  bool operator==(const LiveTranscript&) const = default;
};

// Either the whole live text so far or the microphone's current input level.
struct TranscriptionEvent {
  enum class Kind { live, level };

  static TranscriptionEvent live(LiveTranscript text) { return {Kind::live, std::move(text), 0}; }
  static TranscriptionEvent level(float value) { return {Kind::level, {}, value}; }

  Kind kind;
  LiveTranscript transcript;  // for live
  float value = 0;            // for level

  bool operator==(const TranscriptionEvent&) const = default;
};

using TranscriptionStream = std::shared_ptr<EventStream<TranscriptionEvent>>;

// The paused flag a host and a transcriber share. The one listener is called after the
// lock is released, on the thread that changed the flag, and only on a real change; it
// learns the new state by reading isPaused().
class PauseSwitch {
public:
  PauseSwitch() = default;
  PauseSwitch(const PauseSwitch&) = delete;
  PauseSwitch& operator=(const PauseSwitch&) = delete;

  bool isPaused() const;
  void set(bool paused);
  // Replaces the listener; the previous one is released without being called.
  void observe(std::function<void()> listener);

private:
  mutable std::mutex lock_;
  bool paused_ = false;
  std::shared_ptr<std::function<void()>> listener_;
};

class Transcriber {
public:
  virtual ~Transcriber() = default;

  virtual TranscriptionStream start(const std::string& locale, const std::vector<std::string>& contextualWords) = 0;
  virtual std::string finish() = 0;
  virtual void cancel() = 0;
  // Stops the audio input at once.
  virtual void halt() {}
  // The callback runs when the first audio of a recording arrives; by default never.
  virtual void onFirstAudio(std::function<void()> callback) { (void)callback; }
  virtual TranscriptionStream start(const std::string& locale, const std::vector<std::string>& contextualWords,
                                    std::shared_ptr<PauseSwitch> pause) {
    (void)pause;
    return start(locale, contextualWords);
  }
  virtual void resume() {}
  virtual void arm() {}
  virtual void disarm() {}
  // Audio without recognition; none by default.
  virtual TranscriptionStream beginCapture() { return nullptr; }
  virtual TranscriptionStream startRecognition(const std::string& locale,
                                               const std::vector<std::string>& contextualWords) {
    return start(locale, contextualWords);
  }
};

namespace WordDiff {

struct Word {
  std::string text;  // as written in the final text
  bool changed = false;
  bool operator==(const Word&) const = default;
};

// One entry per word of `final`, in order: changed when the word has no partner in the
// longest common subsequence with `live` (compared lower-cased without surrounding
// punctuation). Without live words nothing is marked.
std::vector<Word> compare(const std::string& live, const std::string& final);
size_t changedCount(const std::string& live, const std::string& final);

}  // namespace WordDiff

}  // namespace quorvin

template <>
struct std::hash<quorvin::LiveTranscript> {
  size_t operator()(const quorvin::LiveTranscript& t) const noexcept {
    return std::hash<std::string>()(t.finalized) * 31 + std::hash<std::string>()(t.volatile_);
  }
};
template <>
struct std::hash<quorvin::WordDiff::Word> {
  size_t operator()(const quorvin::WordDiff::Word& w) const noexcept;
};
