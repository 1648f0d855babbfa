// 16-bit PCM audio chunks carried as base64 text: little-endian signed samples, one
// channel at 16 kHz, no header.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kit/speech/audio_buffer.h"

namespace quorvin::PCMChunk {

const AudioFormat& format();

struct Decoded {
  std::shared_ptr<PcmBuffer> buffer;
  std::vector<float> samples;  // scaled to -1 ... 1
};

// Nothing for text that is not strict base64 (standard alphabet, padded, no line
// breaks) or that holds fewer than two bytes; a trailing odd byte is ignored.
std::optional<Decoded> decode(std::string_view base64);

}  // namespace quorvin::PCMChunk
