// What the hybrid transcriber needs of a live recogniser, and the failure type the
// system recogniser and the microphone capture share.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "kit/core/transcription/transcriber.h"
#include "kit/speech/audio_buffer.h"

namespace quorvin {

class SystemSpeechFailure : public std::exception {
public:
  enum class Kind { localeNotSupported, noAudioFormat, microphoneUnavailable };

  static SystemSpeechFailure localeNotSupported(std::string locale) {
    return {Kind::localeNotSupported, std::move(locale)};
  }
  static SystemSpeechFailure noAudioFormat() { return {Kind::noAudioFormat, {}}; }
  static SystemSpeechFailure microphoneUnavailable() { return {Kind::microphoneUnavailable, {}}; }

  Kind kind() const { return kind_; }
  const std::string& locale() const { return locale_; }
  const char* what() const noexcept override;
  bool operator==(const SystemSpeechFailure& o) const {
    return kind_ == o.kind_ && (kind_ != Kind::localeNotSupported || locale_ == o.locale_);
  }

private:
  SystemSpeechFailure(Kind k, std::string l) : kind_(k), locale_(std::move(l)) {}
  Kind kind_;
  std::string locale_;
};

class LiveRecognizer {
public:
  virtual ~LiveRecognizer() = default;
  // Receives the live text after every result, on the recogniser's own thread.
  virtual void setOnLive(std::function<void(const LiveTranscript&)> callback) = 0;
  virtual std::string currentText() const = 0;
  // True when live recognition runs; false when it cannot run this time. Blocks.
  virtual bool start(const std::string& locale, const std::vector<std::string>& contextualWords) = 0;
  // Called on the audio thread for every captured buffer; never blocks.
  virtual void feed(const PcmBufferPtr& buffer) = 0;
  // The final live text. Blocks.
  virtual std::string finish() = 0;
  virtual void cancel() = 0;
};

}  // namespace quorvin
