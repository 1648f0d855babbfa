// The kit's microphone: opens the system input through a MicrophoneEngine, converts its
// first channel to 16 kHz mono float, reports levels and raw buffers while a recording
// runs, keeps a short pre-roll while armed between recordings, restarts by itself after
// a device change, and passes each recording through a near-field voice gate on stop.
//
// Locks: every engine operation runs inside the engine lock, which is always taken
// before the state lock and never after it; the state lock is only held for short
// bookkeeping, never across an engine call or a callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kit/speech/audio_source.h"
#include "kit/speech/microphone_engine.h"

namespace quorvin {

namespace AudioLevel {
// RMS of channel 0 in dBFS mapped from -50..0 to 0..1; 0 for a buffer without float data.
float rms(const PcmBuffer& buffer);
}  // namespace AudioLevel

// Converts mono float at one rate to mono float at another; keeps its filter state from
// one buffer to the next.
class MonoResampler {
public:
  MonoResampler(double inputRate, double outputRate);
  ~MonoResampler();
  MonoResampler(const MonoResampler&) = delete;
  MonoResampler& operator=(const MonoResampler&) = delete;

  bool isValid() const { return passThrough_ || soxr_ != nullptr; }
  double inputRate() const { return inputRate_; }
  // At most `capacity` output samples; nothing when the resampler fails.
  std::optional<std::vector<float>> process(std::span<const float> input, size_t capacity);

private:
  double inputRate_;
  bool passThrough_;
  void* soxr_ = nullptr;
};

class AudioCapture final : public AudioSource, public std::enable_shared_from_this<AudioCapture> {
public:
  enum class EngineCall { start, stop, arm, disarm, restart, reset, format };
  static std::string_view rawValue(EngineCall call);
  static std::optional<EngineCall> engineCallFromRaw(std::string_view raw);

  static constexpr double parakeetSampleRate = 16000.0;
  static constexpr bool usesVoiceProcessing = false;
  static constexpr size_t preRollLength = 5600;   // 0.35 s
  static constexpr size_t preRollAtStart = 4800;  // 0.3 s

  using MakeEngine = std::function<std::shared_ptr<MicrophoneEngine>()>;

  static std::shared_ptr<AudioCapture> make(std::shared_ptr<MicrophoneEngine> engine, MakeEngine makeEngine,
                                            std::function<void()> onInputLost);
  // On the system's engine.
  static std::shared_ptr<AudioCapture> make();

  void setOnBuffer(BufferCallback callback) override;
  void setOnLevel(LevelCallback callback) override;
  void start() override;
  std::vector<float> stop() override;
  void arm() override;
  void disarm() override;

  AudioFormat inputFormat();
  double duration();
  bool isArmed() const { return armed_.load(); }

  // Told when an engine operation finds the engine lock taken, before it waits.
  void setOnEngineLockContended(std::function<void(EngineCall)> callback);
  // Seams for the lock-wait report: the clock, the main-thread test and the report itself.
  void setMonotonicNanoseconds(std::function<uint64_t()> clock);
  void setIsMainThread(std::function<bool()> test);
  void setReportMainWait(std::function<void(EngineCall, uint64_t milliseconds)> report);

  static std::vector<float> applyNearFieldVoiceGate(std::vector<float> samples, int sampleRate);

  AudioCapture(std::shared_ptr<MicrophoneEngine> engine, MakeEngine makeEngine, std::function<void()> onInputLost);

private:
  struct Conversion {
    std::shared_ptr<MonoResampler> resampler;
    bool firstChannelOnly = false;
  };

  template <class F>
  auto withEngine(EngineCall call, F&& operation) -> decltype(operation());

  void configureVoiceProcessing();
  AudioFormat prepareInput();
  bool prepareConverter(const AudioFormat& format);
  void startEngine();
  void stopEngine();
  void installTap(const AudioFormat& format);
  void handle(const PcmBufferPtr& buffer);
  std::optional<std::vector<float>> convert(const PcmBuffer& buffer);
  void appendPreRollLocked(const std::vector<float>& samples);
  std::vector<float> snapshotPreRollLocked(size_t maxSamples) const;
  void resetPreRollLocked();
  void restartAfterConfigurationChange();

  const std::shared_ptr<MicrophoneEngine> engine_;
  const MakeEngine makeEngine_;
  const std::function<void()> onInputLost_;

  std::mutex lock_;  // state lock: everything marked (state)
  std::mutex engineLock_;
  std::vector<float> preRoll_ = std::vector<float>(preRollLength, 0.0f);  // (state)
  size_t preRollWriteIndex_ = 0;                                          // (state)
  bool preRollFilled_ = false;                                            // (state)
  std::vector<float> samples_;                                            // (state)
  bool collecting_ = false;                                               // (state)
  Conversion conversion_;                                                 // (state)
  BufferCallback onBuffer_;                                               // (state)
  LevelCallback onLevel_;                                                 // (state)
  std::function<void(EngineCall)> onEngineLockContended_;                 // (state)
  std::function<uint64_t()> monotonicNanoseconds_;                        // (state)
  std::function<bool()> isMainThread_;                                    // (state)
  std::function<void(EngineCall, uint64_t)> reportMainWait_;              // (state)

  bool capturing_ = false;  // engine lock
  std::atomic<bool> armed_{false};
};

}  // namespace quorvin
