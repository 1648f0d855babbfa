// A microphone engine that delivers the buffers a test pushes, on the test's thread.
#pragma once

#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "kit/speech/microphone_engine.h"

namespace quorvin::testing {

class FakeMicrophoneEngine final : public MicrophoneEngine {
public:
  AudioFormat format = AudioFormat::float32(16000, 1);
  bool failStart = false;
  int starts = 0, stops = 0;
  std::function<void()> onStart;  // runs inside start(), before it succeeds

  bool isRunning() const override { return running_; }
  AudioFormat inputFormat() const override { return format; }
  bool isVoiceProcessingEnabled() const override { return false; }
  void prepare() override {}
  void start() override {
    if (failStart) throw std::runtime_error("refused");
    if (onStart) onStart();
    running_ = true;
    ++starts;
  }
  void stop() override {
    running_ = false;
    ++stops;
  }
  void installTap(const AudioFormat&, Tap tap) override {
    std::lock_guard l(m_);
    tap_ = std::move(tap);
  }
  void removeTap() override {
    std::lock_guard l(m_);
    tap_ = nullptr;
  }
  void setVoiceProcessingEnabled(bool) override {}
  void setOnConfigurationChange(std::function<void()> cb) override { onChange_ = std::move(cb); }

  bool hasTap() {
    std::lock_guard l(m_);
    return tap_ != nullptr;
  }
  void changeConfiguration() {
    if (onChange_) onChange_();
  }
  // One buffer in the current format; channel c holds `value(c, i)`.
  void push(uint32_t frames, const std::function<float(uint32_t channel, uint32_t i)>& value) {
    auto b = std::make_shared<PcmBuffer>(format, frames);
    for (uint32_t c = 0; c < format.channels; ++c)
      for (uint32_t i = 0; i < frames; ++i) b->floatChannel(c)[i] = value(c, i);
    b->setFrameLength(frames);
    Tap tap;
    {
      std::lock_guard l(m_);
      tap = tap_;
    }
    if (running_ && tap) tap(b);
  }

private:
  std::mutex m_;
  Tap tap_;
  std::function<void()> onChange_;
  bool running_ = false;
};

}  // namespace quorvin::testing
