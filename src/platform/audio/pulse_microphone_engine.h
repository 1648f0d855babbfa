// The kit's microphone engine on PulseAudio: records a source at its own sample rate and
// channel count as 32-bit float (the server converts the sample type only, it neither
// mixes down nor resamples), in buffers of 1,024 frames, and reports a change of the
// default input, of the recorded source's format or the source going away. There is no
// voice processing to switch on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/speech/audio_source.h"
#include "kit/speech/microphone_engine.h"
#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_streams.h"

namespace murvel::pulse {

inline constexpr uint32_t kEngineBufferFrames = 1024;

class PulseMicrophoneEngine final : public quorvin::MicrophoneEngine {
public:
  // Its own server connection (so it may watch the server's events); nullptr when the
  // server cannot be reached. An empty `source` follows the default input.
  static std::shared_ptr<PulseMicrophoneEngine> make(std::string source = {});
  ~PulseMicrophoneEngine() override;

  bool isRunning() const override;
  quorvin::AudioFormat inputFormat() const override;
  bool isVoiceProcessingEnabled() const override { return false; }
  void prepare() override {}
  void start() override;
  void stop() override;
  void installTap(const quorvin::AudioFormat& format, Tap tap) override;
  void removeTap() override;
  // Only "off" can be had.
  void setVoiceProcessingEnabled(bool enabled) override;
  void setOnConfigurationChange(std::function<void()> callback) override;

  struct Watch;

private:
  PulseMicrophoneEngine(std::shared_ptr<PulseClient> client, std::string source);
  std::optional<SourceInfo> currentSource() const;

  std::unique_ptr<Watch> watch_;  // outlives the client's loop thread
  std::shared_ptr<PulseClient> client_;
  const std::string source_;
  mutable std::mutex lock_;  // the fields below
  std::unique_ptr<RecordStream> stream_;
  quorvin::AudioFormat tapFormat_;
};

// Granted when the server connects and offers a microphone, denied when it refuses the
// connection, undetermined otherwise. A host that runs the kit installs it with
// MicrophonePermission::installProbe, and PulseMicrophoneEngine::make with
// SystemMicrophoneEngine::install.
quorvin::MicrophonePermission::Status microphonePermission();

}  // namespace murvel::pulse
