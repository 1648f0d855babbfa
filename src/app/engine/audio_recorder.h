// Records the microphone for dictations and meetings as 16 kHz mono float and drives the
// recording meter (level, peak, noise floor, 28 bars).
//
// Threads: start, stop, drainSamples and the noise-floor reads run on the main thread;
// buffers arrive on PulseAudio's thread. The state is guarded by one mutex, held only for
// the append and the meter update; onSpectrumUpdate runs on the audio thread after the
// mutex is released (its receiver moves the values to the main thread).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/meter.h"
#include "platform/audio/voice_gate.h"

namespace murvel {

class AudioRecorder {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using SpectrumFn = std::function<void(const audio::Bars& bars, float level, double elapsed)>;
  using BufferFn = std::function<void(std::span<const float>)>;

  // Where the samples come from: PulseAudio in the application, a fake in tests.
  class Input {
  public:
    enum class Result { ok, noMicrophone, failed };
    virtual ~Input() = default;
    // Starts delivering 16 kHz mono buffers to `onBuffer` (on any thread).
    virtual Result open(const std::optional<std::string>& preferredDeviceUID, BufferFn onBuffer,
                        std::string* error) = 0;
    // Stops; no buffer is delivered once it returns. Returns frames not yet delivered.
    virtual std::vector<float> close() = 0;
  };

  struct StopResult {
    std::vector<float> samples;
    double duration = 0;
    float peakLevel = 0;
  };

  static constexpr size_t kReservedSamples = 240000;

  AudioRecorder();  // records through PulseAudio
  AudioRecorder(std::unique_ptr<Input> input, Clock clock);
  ~AudioRecorder();

  // Ends a running recording (its samples are dropped) and starts anew. An unknown device
  // records from the default input. Throws ServiceError ("Murvel.Audio", 1) without a
  // microphone, and ("Murvel.Audio", 2) when the input stream cannot start.
  void start(const std::optional<std::string>& preferredDeviceUID);
  StopResult stop();
  std::vector<float> drainSamples();
  float currentNoiseFloorRMS() const;
  float currentNoiseFloorLevel() const;
  // Set once at start-up, before the first start.
  void setOnSpectrumUpdate(SpectrumFn fn);

  static audio::VoiceGateResult applyNearFieldVoiceGate(std::span<const float> samples, float noiseFloorRMS,
                                                        int sampleRate) {
    return audio::applyNearFieldVoiceGate(samples, noiseFloorRMS, sampleRate);
  }

  // One input buffer; called by the input on its thread.
  void processBuffer(std::span<const float> chunk);

private:
  struct State {
    bool isRecording = false;
    std::vector<float> samples;
    std::optional<std::chrono::steady_clock::time_point> startedAt;
    audio::MeterState meter;
  };

  std::unique_ptr<Input> input_;
  Clock clock_;
  mutable std::mutex mutex_;
  State state_;
  std::shared_ptr<const SpectrumFn> onSpectrumUpdate_;
};

}  // namespace murvel
