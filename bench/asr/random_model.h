// Writes a random-weight Parakeet TDT model in the ggml ".bin" layout, for benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>

#include "runtime/asr/model_file.h"

namespace murvel::asr::bench {

// The v3 sizes: d 1024, 24 blocks, 8 heads, 128 mels, 256 subsampling channels, LSTM 2 x 640,
// 8192 pieces, durations 0..4.
HParams v3HParams(ggml_type weights);

// Writes the file: weights scaled by 1/sqrt(fan-in), a triangular mel filterbank, the symmetric
// Hann window and a vocabulary of made-up word pieces.
void writeRandomModel(const std::filesystem::path& path, const HParams& hp, ggml_type weights, uint64_t seed = 1);

}  // namespace murvel::asr::bench
