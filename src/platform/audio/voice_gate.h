// The near-field voice gate: refuses room noise, distant voices and silence, and
// attenuates every frame far from close speech. Pure, single precision.
#pragma once

#include <span>
#include <vector>

namespace murvel::audio {

struct VoiceGateResult {
  std::vector<float> samples;    // the input's length when speech was found, else empty
  bool hasNearFieldSpeech = false;
};

VoiceGateResult applyNearFieldVoiceGate(std::span<const float> samples, float noiseFloorRMS, int sampleRate);

}  // namespace murvel::audio
