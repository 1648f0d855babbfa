#include "kit/speech/pcm_chunk.h"

#include <array>
#include <cstdint>
#include <limits>

namespace quorvin::PCMChunk {

namespace {

std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<size_t>(k)];
      if (c == '=') {
        // Padding only in the last group, only at its end.
        if (i + 4 != text.size() || k < 2) return std::nullopt;
        ++padding;
        v[k] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;
      v[k] = table[static_cast<uint8_t>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    const uint32_t n = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                       (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return out;
}

}  // namespace

const AudioFormat& format() {
  static const AudioFormat f = AudioFormat::int16(16000, 1);
  return f;
}

std::optional<Decoded> decode(std::string_view base64) {
  auto bytes = decodeBase64(base64);
  if (!bytes || bytes->size() < 2) return std::nullopt;
  const size_t n = bytes->size() / 2;
  if (n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  auto buffer = std::make_shared<PcmBuffer>(format(), static_cast<uint32_t>(n));
  int16_t* out = buffer->int16Data();
  if (!out) return std::nullopt;
  buffer->setFrameLength(static_cast<uint32_t>(n));
  Decoded d{buffer, std::vector<float>(n)};
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<int16_t>(static_cast<uint16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8)));
    out[i] = v;
    d.samples[i] = static_cast<float>(v) / 32768.0f;
  }
  return d;
}

}  // namespace quorvin::PCMChunk
