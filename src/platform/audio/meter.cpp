/*
 * Computes the numbers behind the recording meter, one buffer of samples at a time. The free
 * functions keep no state; MeterState::update blends a level and bands computed beforehand with
 * the bars, phase and noise floor left by the previous buffer.
 */
#include "platform/audio/meter.h"

#include <algorithm>
#include <cmath>

namespace murvel::audio {

float meterLevel(float rms) {
  return std::min(std::pow(std::min(9.5f * rms, 1.0f), 0.72f), 1.0f);
}

float chunkRms(std::span<const float> chunk) {
  if (chunk.empty()) return 0;
  float sum = 0;
  for (float x : chunk) sum += x * x;
  return std::sqrt(sum / static_cast<float>(chunk.size()));
}

Bands bandValues(std::span<const float> chunk) {
  Bands bands{};
  const size_t n = chunk.size();
  // 480 frames give bands of 68 and leave out the last 4; 3 frames give bands of 1, and bands 3 to
  // 6 stay 0.
  const size_t size = n >= kBandCount ? n / kBandCount : 1;
  for (size_t i = 0; i < kBandCount; ++i) {
    const size_t begin = i * size;
    const size_t end = std::min((i + 1) * size, n);
    if (begin >= end) continue;
    float sum = 0;
    for (size_t k = begin; k < end; ++k) sum += std::fabs(chunk[k]);
    const float mean = sum / static_cast<float>(std::max<size_t>(end - begin, 1));
    bands[i] = std::min(std::pow(std::min(11.0f * mean, 1.0f), 0.7f), 1.0f);
  }
  return bands;
}

float nextNoiseFloor(float floor, float rms) {
  if (rms < floor) return 0.22f * rms + 0.78f * floor;
  if (rms < 0.032f) return 0.008f * rms + 0.992f * floor;
  return floor;
}

void MeterState::resetForStart() {
  smoothedBars.fill(kBarFloor);
  peakLevel = 0;
  phase = 0;
  noiseFloorRMS = kInitialNoiseFloorRMS;
}

void MeterState::update(float rms, float level, const Bands& bands) {
  peakLevel = std::max(peakLevel, level);
  noiseFloorRMS = nextNoiseFloor(noiseFloorRMS, rms);
  phase += 0.34f;
  for (int j = 0; j < kBarCount; ++j) {
    // Near 0 at bars 13 and 14 and 1 at bars 0 and 27, where the first factor below drops to 0.42.
    const float shape = std::fabs(static_cast<float>(j) - 13.5f) / 13.5f;
    float target = (1.0f - 0.58f * shape * shape) * (0.55f * level + 0.45f * bands[j % kBandCount]) *
                   (0.82f + 0.18f * std::sin(0.55f * static_cast<float>(j) + phase));
    // A NaN target fails the comparison and becomes 1; stored in a bar, it would never leave the
    // smoothing.
    target = target < 1.0f ? std::max(target, kBarFloor) : 1.0f;
    const float old = smoothedBars[j];
    smoothedBars[j] = old < target ? 0.65f * target + 0.35f * old : 0.28f * target + 0.72f * old;
  }
}

}  // namespace murvel::audio
