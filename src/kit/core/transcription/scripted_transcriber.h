// A transcriber without microphone or speech engine: it plays a given text word by
// word, for previews and tests of hosts.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/transcription/transcriber.h"

namespace quorvin {

class ScriptedTranscriber final : public Transcriber, public std::enable_shared_from_this<ScriptedTranscriber> {
public:
  using Duration = std::chrono::nanoseconds;

  // `text` is split at blanks only; empty pieces are dropped.
  static std::shared_ptr<ScriptedTranscriber> make(const std::string& text, Duration wordInterval,
                                                   Duration finishDelay);

  TranscriptionStream start(const std::string& locale, const std::vector<std::string>& contextualWords) override;
  TranscriptionStream start(const std::string& locale, const std::vector<std::string>& contextualWords,
                            std::shared_ptr<PauseSwitch> pause) override;
  std::string finish() override;
  void cancel() override;
  void resume() override;

  ScriptedTranscriber(const std::string& text, Duration wordInterval, Duration finishDelay);

private:
  struct Playback {
    std::atomic<bool> cancelled{false};
  };

  void play(size_t from, const TranscriptionStream& stream);
  void cancelPlayback();

  const std::vector<std::string> words_;
  const Duration wordInterval_;
  const Duration finishDelay_;
  std::mutex lock_;  // task_, spoken_, pauseSwitch_ and continuation_
  std::shared_ptr<Playback> task_;
  size_t spoken_ = 0;
  std::shared_ptr<PauseSwitch> pauseSwitch_ = std::make_shared<PauseSwitch>();
  TranscriptionStream continuation_;
};

}  // namespace quorvin
