/*
 * Measures loudness per short frame, decides from the loud frames whether there is speech, and
 * fades down the rest. An empty result means refusal.
 */
#include "platform/audio/voice_gate.h"

#include <algorithm>
#include <cmath>

namespace murvel::audio {

namespace {

constexpr float kKeptGain = 1.0f;
constexpr float kDroppedGain = 0.02f;
constexpr int kKeepBefore = 5;
constexpr int kKeepAfter = 13;
constexpr int kMinLoudFrames = 5;

struct Floor {
  float floor;
  float requiredPeak;
};

// Clamps the noise floor to 0.004–0.032 and derives the peak that speech must reach: 0.01 needs
// 0.0165.
Floor effectiveFloor(float x) {
  if (x < 0.004f) return {0.004f, 0.015f};
  if (x < 0.032f) return {x, std::max(1.65f * x, 0.015f)};
  return {0.032f, 0.0528f};
}

}  // namespace

VoiceGateResult applyNearFieldVoiceGate(std::span<const float> input, float noiseFloorRMS, int sampleRate) {
  if (input.empty()) return {};
  const size_t n = input.size();
  // A frame is 25 ms, 400 samples at 16 kHz; the last may be shorter.
  const size_t frame = sampleRate >= 40 ? static_cast<size_t>(sampleRate / 40) : 1;
  const size_t frames = (n + frame - 1) / frame;
  auto frameLength = [&](size_t j) { return std::min(frame, n - j * frame); };

  std::vector<float> rms(frames);
  for (size_t j = 0; j < frames; ++j) {
    float sum = 0;
    const size_t len = frameLength(j);
    for (size_t k = 0; k < len; ++k) {
      const float x = input[j * frame + k];
      sum += x * x;
    }
    rms[j] = std::sqrt(sum / static_cast<float>(std::max<size_t>(len, 1)));
  }

  std::vector<float> sorted = rms;
  std::sort(sorted.begin(), sorted.end());
  // Uses a high percentile, not the maximum, so a few clicks cannot pass for speech: of 100
  // frames, sorted index 92 is taken.
  const size_t percentile = static_cast<size_t>(static_cast<float>(frames) * 0.92f);
  const float peak = sorted[std::min(frames - 1, percentile)];

  const Floor f = effectiveFloor(noiseFloorRMS);
  if (peak < f.requiredPeak) return {};
  const float threshold = std::max({1.45f * f.floor, 0.11f * peak, 0.009f});

  std::vector<char> keep(frames, 0);
  int loud = 0;
  for (size_t j = 0; j < frames; ++j) {
    if (rms[j] < threshold) continue;
    ++loud;
    // Loud frame 10 keeps frames 5 to 23, saving soft onsets and word endings.
    const size_t from = j >= kKeepBefore ? j - kKeepBefore : 0;
    const size_t to = std::min(j + kKeepAfter, frames - 1);
    for (size_t k = from; k <= to; ++k) keep[k] = 1;
  }
  if (loud < kMinLoudFrames) return {};

  VoiceGateResult result{std::vector<float>(input.begin(), input.end()), true};
  float previous = keep[0] ? kKeptGain : kDroppedGain;
  for (size_t j = 0; j < frames; ++j) {
    const float gain = keep[j] ? kKeptGain : kDroppedGain;
    const size_t len = frameLength(j);
    for (size_t k = 0; k < len; ++k) {
      // Ramps the gain across the frame to avoid clicks: rising from 0.02 to 1 over 400 samples,
      // sample 200 gets 0.51.
      result.samples[j * frame + k] *=
          previous + (gain - previous) * static_cast<float>(k) / static_cast<float>(len);
    }
    previous = gain;
  }
  return result;
}

}  // namespace murvel::audio
