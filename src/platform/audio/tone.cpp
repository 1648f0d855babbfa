/*
 * Computes a gliding tone sample by sample and packs 16-bit samples into a WAV byte string.
 */
#include "platform/audio/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/wav.h"

namespace murvel::audio {

std::vector<int16_t> synthesizeTone(double startHz, double endHz, double duration, float volume) {
  const double rate = kCueSampleRate;
  const auto n = static_cast<size_t>(duration * rate);
  std::vector<int16_t> pcm(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    // Adding up the phase in steps keeps the wave continuous while the frequency glides.
    phase += (startHz + (endHz - startHz) * t) * 2.0 * std::numbers::pi / rate;
    const double envelope = std::sin(std::numbers::pi * t) * std::pow(1.0 - t, 0.35);
    double v = envelope * std::sin(phase) * static_cast<double>(volume) * 32767.0;
    // Written so that NaN also lands on 32767, which keeps the integer cast defined.
    v = v < 32767.0 ? std::max(v, -32767.0) : 32767.0;
    pcm[i] = static_cast<int16_t>(v);
  }
  return pcm;
}

std::string wrapWAV(const std::vector<int16_t>& pcm, uint32_t sampleRate) {
  const auto dataBytes = static_cast<uint32_t>(2 * pcm.size());
  std::string out = pcm16MonoWavHeader(dataBytes, sampleRate);
  out.reserve(kWavHeaderBytes + dataBytes);
  for (int16_t s : pcm) {
    // Shifting the unsigned value gives the low byte first on any host: -2 is 0xFFFE and is stored
    // as FE FF.
    const auto v = static_cast<uint16_t>(s);
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  }
  return out;
}

}  // namespace murvel::audio
