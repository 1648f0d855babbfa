// The synthesised sound cues: a gliding sine with a soft envelope, as 16-bit samples in
// a WAV container. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace murvel::audio {

inline constexpr uint32_t kCueSampleRate = 44100;

// duration x 44,100 samples (truncated); the phase advances before each sample.
std::vector<int16_t> synthesizeTone(double startHz, double endHz, double duration, float volume);

// A 44-byte little-endian RIFF header (PCM, mono, 16 bit) followed by the samples.
std::string wrapWAV(const std::vector<int16_t>& pcm, uint32_t sampleRate);

}  // namespace murvel::audio
