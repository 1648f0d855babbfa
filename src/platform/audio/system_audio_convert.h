// Turns one buffer of the system's sound into 16 kHz mono float: 32-bit float and
// 16-bit integer only, channel mean for interleaved data, nearest-sample reduction
// above 16.5 kHz without a filter. Pure.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace murvel::audio {

struct StreamFormat {
  double sampleRate = 16000;
  bool isFloat = true;
  bool nonInterleaved = false;
  int channelsPerFrame = 1;  // taken as 1 below 2
  int bitsPerChannel = 32;
};

// `bytes` is the first audio buffer, `frames` the buffer's frame count.
// Any other sample format gives nothing.
std::vector<float> convertSystemAudio(const StreamFormat& format, std::span<const std::byte> bytes,
                                      size_t frames);

}  // namespace murvel::audio
