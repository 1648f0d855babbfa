/*
 * Decodes raw sample bytes to float, reduces them to one channel and then thins them to 16 kHz by
 * picking samples. Both supported formats share toMono() and differ only in the sample type and
 * scale passed to it.
 */
#include "platform/audio/system_audio_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace murvel::audio {

namespace {

// Copies the bytes out because the span need not be aligned for T.
template <typename T>
T readAt(std::span<const std::byte> bytes, size_t index) {
  T value;
  std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
  return value;
}

template <typename T, typename Scale>
std::vector<float> toMono(const StreamFormat& format, std::span<const std::byte> bytes, size_t frames,
                          Scale scale) {
  const size_t values = bytes.size() / sizeof(T);
  const size_t c = static_cast<size_t>(std::max(format.channelsPerFrame, 1));
  std::vector<float> mono;
  if (format.nonInterleaved || c == 1) {
    // Limited by both the stated frame count and the bytes present, so a short buffer is not read
    // past its end.
    const size_t count = std::min(frames, values);
    mono.reserve(count);
    for (size_t i = 0; i < count; ++i) mono.push_back(scale(readAt<T>(bytes, i)));
  } else {
    const size_t count = std::min(values / c, frames);
    mono.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      float sum = 0;
      for (size_t k = 0; k < c; ++k) sum += scale(readAt<T>(bytes, i * c + k));
      mono.push_back(sum / static_cast<float>(c));
    }
  }
  return mono;
}

}  // namespace

std::vector<float> convertSystemAudio(const StreamFormat& format, std::span<const std::byte> bytes,
                                      size_t frames) {
  if (frames == 0) return {};
  std::vector<float> mono;
  if (format.isFloat && format.bitsPerChannel == 32) {
    mono = toMono<float>(format, bytes, frames, [](float x) { return x; });
  } else if (!format.isFloat && format.bitsPerChannel == 16) {
    mono = toMono<int16_t>(format, bytes, frames, [](int16_t x) { return static_cast<float>(x) / 32767.0f; });
  } else {
    return {};
  }
  // Rates up to 16,500 Hz pass through unchanged, not resampled to exactly 16,000.
  if (mono.empty() || format.sampleRate <= 16500) return mono;

  const double ratio = format.sampleRate / 16000.0;
  const size_t count = std::max<size_t>(static_cast<size_t>(static_cast<double>(mono.size()) / ratio), 1);
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    // Positions are truncated: at 44,100 Hz the ratio is 2.75625, so outputs 0, 1 and 2 take
    // inputs 0, 2 and 5.
    out[i] = mono[std::min(mono.size() - 1, static_cast<size_t>(static_cast<double>(i) * ratio))];
  }
  return out;
}

}  // namespace murvel::audio
