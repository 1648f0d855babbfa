// The recording meter: level, peak, running noise floor and the 28 HUD bars.
// Pure single-precision arithmetic; the recorder calls it once per buffer under its lock.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace murvel::audio {

inline constexpr int kBarCount = 28;
inline constexpr int kBandCount = 7;
inline constexpr float kBarFloor = 0.08f;
inline constexpr float kInitialNoiseFloorRMS = 0.008f;

using Bars = std::array<float, kBarCount>;
using Bands = std::array<float, kBandCount>;

// Meter level of an RMS value: min(pow(min(9.5 r, 1), 0.72), 1).
float meterLevel(float rms);

// sqrt(sum x^2 / n); 0 for an empty chunk.
float chunkRms(std::span<const float> chunk);

// Seven bands of mean |x|; the n mod 7 frames at the end of a chunk belong to no band,
// a chunk shorter than 7 frames fills only the first bands with one frame each.
Bands bandValues(std::span<const float> chunk);

// The meter part of the recorder's state.
struct MeterState {
  Bars smoothedBars;
  float peakLevel = 0;
  float phase = 0;
  float noiseFloorRMS = kInitialNoiseFloorRMS;

  MeterState() { smoothedBars.fill(kBarFloor); }

  // Values at a start: bars at the floor, peak 0, phase 0, noise floor 0.008.
  void resetForStart();
  // One buffer's update: peak, noise floor, phase and bar smoothing.
  void update(float rms, float level, const Bands& bands);
};

// The noise floor after one buffer: quick fall, slow rise below 0.032, never raised by loud input.
float nextNoiseFloor(float floor, float rms);

}  // namespace murvel::audio
