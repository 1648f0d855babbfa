// An audio buffer as the microphone engine delivers it and the recognisers take it:
// 32-bit float samples held one list per channel, or 16-bit integer samples
// interleaved. Header-only, so that the platform's engine can fill it without linking
// the kit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvin {

struct AudioFormat {
  enum class Sample { float32, int16 };
  Sample sample = Sample::float32;
  double sampleRate = 0;
  uint32_t channels = 0;
  bool interleaved = false;  // int16 is always interleaved, float32 never

  static AudioFormat float32(double rate, uint32_t channels) { return {Sample::float32, rate, channels, false}; }
  static AudioFormat int16(double rate, uint32_t channels) { return {Sample::int16, rate, channels, true}; }
  bool operator==(const AudioFormat&) const = default;
};

class PcmBuffer {
public:
  PcmBuffer(AudioFormat format, uint32_t frameCapacity) : format_(format), capacity_(frameCapacity) {
    if (format.sample == AudioFormat::Sample::float32)
      channels_.assign(format.channels, std::vector<float>(frameCapacity, 0.0f));
    else
      int16_.assign(static_cast<size_t>(frameCapacity) * format.channels, 0);
  }

  const AudioFormat& format() const { return format_; }
  uint32_t frameCapacity() const { return capacity_; }
  uint32_t frameLength() const { return length_; }
  void setFrameLength(uint32_t n) { length_ = n < capacity_ ? n : capacity_; }

  // Channel `c` of a float buffer, or nullptr (int16 buffer, no such channel).
  float* floatChannel(uint32_t c) { return c < channels_.size() ? channels_[c].data() : nullptr; }
  const float* floatChannel(uint32_t c) const { return c < channels_.size() ? channels_[c].data() : nullptr; }
  // The interleaved samples of an int16 buffer, or nullptr.
  int16_t* int16Data() { return int16_.empty() ? nullptr : int16_.data(); }
  const int16_t* int16Data() const { return int16_.empty() ? nullptr : int16_.data(); }

private:
  AudioFormat format_;
  uint32_t capacity_;
  uint32_t length_ = 0;
  std::vector<std::vector<float>> channels_;
  std::vector<int16_t> int16_;
};

using PcmBufferPtr = std::shared_ptr<const PcmBuffer>;

}  // namespace quorvin
