// The 44-byte header of a plain WAV file: PCM, mono, 16 bit, little-endian.
#pragma once

#include <cstdint>
#include <string>

namespace murvel {

inline constexpr std::size_t kWavHeaderBytes = 44;

// The header for `dataBytes` bytes of samples at `sampleRate`; the samples follow it.
std::string pcm16MonoWavHeader(std::uint32_t dataBytes, std::uint32_t sampleRate);

}  // namespace murvel
