// The microphone as 16 kHz mono float from PulseAudio, in buffers of 341 frames (the
// length of a 1,024-frame buffer at 48 kHz), so that per-buffer meter smoothing keeps
// its pace whatever fragment sizes the server delivers.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_streams.h"

namespace murvel::pulse {

inline constexpr size_t kMicrophoneBufferFrames = 341;
inline constexpr uint32_t kMicrophoneRate = 16000;

class PulseMicrophone {
public:
  // Runs on PulseAudio's thread, one call per buffer.
  using BufferFn = std::function<void(std::span<const float>)>;

  explicit PulseMicrophone(std::shared_ptr<PulseClient> client) : client_(std::move(client)) {}
  ~PulseMicrophone() { close(); }

  // Empty `source` records the default input. False with `error` set on failure.
  bool open(const std::string& source, BufferFn onBuffer, std::string* error);
  // Ends the stream; once it returns no callback runs. Returns the frames that had not
  // yet filled a whole buffer.
  std::vector<float> close();
  bool isOpen() const { return stream_ != nullptr; }

private:
  struct Chunker {
    BufferFn onBuffer;
    std::vector<float> pending;
    void feed(std::span<const std::byte> bytes);
  };
  std::shared_ptr<PulseClient> client_;
  std::unique_ptr<Chunker> chunker_;
  std::unique_ptr<RecordStream> stream_;
};

}  // namespace murvel::pulse
