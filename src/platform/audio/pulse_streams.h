// Record and playback streams on a PulseClient.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/pulse_client.h"

struct pa_stream;

namespace murvel::pulse {

// A record stream. `onData` runs on PulseAudio's thread with each fragment as it is read;
// a hole in the stream arrives as zero bytes of the same length.
class RecordStream {
public:
  using DataFn = std::function<void(std::span<const std::byte>)>;

  // Empty `source` records the default input. Returns nullptr with `error` set when the
  // stream cannot be created or does not reach the ready state within the timeout.
  static std::unique_ptr<RecordStream> open(std::shared_ptr<PulseClient> client, const std::string& source,
                                            SampleSpec spec, uint32_t fragmentBytes, DataFn onData,
                                            std::string* error, milliseconds timeout = kDefaultTimeout);
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // Disconnects; once it returns no callback runs any more.
  void close();
  // The name of the source the server connected, for diagnostics.
  std::string deviceName() const;

  struct Shared;

private:
  RecordStream() = default;
  std::shared_ptr<PulseClient> client_;
  pa_stream* stream_ = nullptr;
  std::unique_ptr<Shared> shared_;
};

// Plays short sounds on the default output; each new sound cuts off the one still playing.
class CuePlayback {
public:
  explicit CuePlayback(std::shared_ptr<PulseClient> client) : client_(std::move(client)) {}
  ~CuePlayback();
  CuePlayback(const CuePlayback&) = delete;
  CuePlayback& operator=(const CuePlayback&) = delete;

  // 16-bit mono samples at `rate`. Returns at once; false when no stream could be created.
  bool play(std::span<const int16_t> pcm, uint32_t rate);

private:
  void stopCurrentLocked();
  std::shared_ptr<PulseClient> client_;
  pa_stream* current_ = nullptr;
  std::unique_ptr<std::vector<int16_t>> currentData_;
};

}  // namespace murvel::pulse
