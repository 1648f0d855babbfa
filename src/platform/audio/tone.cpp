#include "platform/audio/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace murvel::audio {

std::vector<int16_t> synthesizeTone(double startHz, double endHz, double duration, float volume) {
  const double rate = kCueSampleRate;
  const auto n = static_cast<size_t>(duration * rate);
  std::vector<int16_t> pcm(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    phase += (startHz + (endHz - startHz) * t) * 2.0 * std::numbers::pi / rate;
    const double envelope = std::sin(std::numbers::pi * t) * std::pow(1.0 - t, 0.35);
    double v = envelope * std::sin(phase) * static_cast<double>(volume) * 32767.0;
    v = v < 32767.0 ? std::max(v, -32767.0) : 32767.0;
    pcm[i] = static_cast<int16_t>(v);
  }
  return pcm;
}

namespace {

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

std::string wrapWAV(const std::vector<int16_t>& pcm, uint32_t sampleRate) {
  const auto dataBytes = static_cast<uint32_t>(2 * pcm.size());
  std::string out;
  out.reserve(44 + dataBytes);
  out += "RIFF";
  put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, sampleRate);
  put32(out, sampleRate * 2);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, dataBytes);
  for (int16_t s : pcm) put16(out, static_cast<uint16_t>(s));
  return out;
}

}  // namespace murvel::audio
