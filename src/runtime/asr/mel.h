// Log-mel features of 16 kHz mono audio, as the Parakeet encoder expects them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace murvel::asr {

constexpr int kSampleRate = 16000;
constexpr int kHop = 160;  // 10 ms

struct MelSettings {
  int nFft = 512;
  int nMels = 128;
  std::vector<float> window;      // centred in the FFT buffer; empty: periodic Hann of nFft
  std::vector<float> filterbank;  // [nMels][nFft/2+1]
};

struct Features {
  int nFrames = 0;
  int nMels = 0;
  std::vector<float> data;  // frame-major [nFrames][nMels]
};

// Clipping to [-1, 1], pre-emphasis, centred zero padding, window, power spectrum, mel filterbank,
// ln(x + 2^-24), then per-band normalisation over the floor(N/160) valid frames
// (unbiased deviation; the final partial frame is normalised too, not zeroed).
// Needs at least 2 valid frames (320 samples); fewer give an empty result. Frames are shared
// out over `threads` workers; the result does not depend on their number.
Features computeFeatures(std::span<const float> samples, const MelSettings& settings, int threads = 1);

}  // namespace murvel::asr
