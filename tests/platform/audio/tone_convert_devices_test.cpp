/*
 * Checks three independent pieces: tone synthesis with its WAV wrapper, the conversion of system
 * audio to mono floats, and the filtering and sorting of input devices. The tone tests compare PCM
 * with the formula and read the WAV header back through u32 and u16. The conversion tests turn
 * typed samples into raw bytes with bytesOf, since the converter takes a byte buffer plus a format
 * and a frame count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/audio/input_devices.h"
#include "platform/audio/system_audio_convert.h"
#include "platform/audio/tone.h"

namespace murvel::audio {
namespace {

// Reads four little-endian bytes from the highest down: A4 0F 00 00 becomes 0x0FA4 = 4004. The
// unsigned char cast keeps a byte such as A4 from being sign-extended over the higher bits.
// Indexing is unchecked, so the caller asserts the length first.
uint32_t u32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
uint16_t u16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

TEST(Tone, CueLengthsAndSoftEdges) {
  struct Cue {
    double start, end, duration;
    float volume;
    size_t samples;
  };
  // The sample count is the duration times 44100 with the fraction dropped: 0.045 gives 1984.5, so
  // 1984.
  const Cue cues[] = {{460, 680, 0.045, 0.14f, 1984},
                      {600, 420, 0.048, 0.13f, 2116},
                      {320, 240, 0.055, 0.1f, 2425},
                      {587, 880, 0.055, 0.1f, 2425}};
  for (const auto& c : cues) {
    const auto pcm = synthesizeTone(c.start, c.end, c.duration, c.volume);
    ASSERT_EQ(pcm.size(), c.samples);
    EXPECT_EQ(pcm.front(), 0);
    EXPECT_LT(std::abs(pcm.back()), 200);
    int16_t peak = 0;
    for (int16_t s : pcm) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
    EXPECT_LE(peak, static_cast<int16_t>(c.volume * 32767));
    EXPECT_GT(peak, static_cast<int16_t>(c.volume * 32767 * 0.5));
  }
}

TEST(Tone, SecondSampleFollowsTheFormula) {
  // i = 1: t = 1/n, the phase advanced once before the sample.
  const auto pcm = synthesizeTone(460, 680, 0.045, 0.14f);
  const double n = 1984, t = 1 / n;
  // The frequency glides linearly from 460 to 680, so at t = 1 / 1984 it is about 460.11.
  const double phase = (460 + 220 * t) * 2 * std::numbers::pi / 44100;
  const double v = std::sin(std::numbers::pi * t) * std::pow(1 - t, 0.35) * std::sin(phase) * static_cast<double>(0.14f) * 32767;
  EXPECT_EQ(pcm[1], static_cast<int16_t>(v));
}

TEST(Tone, LoudTonesAreClamped) {
  // The lower limit is -32767, not the int16_t minimum, so a sample of -32768 would fail.
  for (int16_t s : synthesizeTone(440, 440, 0.05, 4.0f)) EXPECT_GE(s, -32767);
}

TEST(Tone, WavHeaderBytes) {
  const auto pcm = synthesizeTone(460, 680, 0.045, 0.14f);
  const std::string wav = wrapWAV(pcm, kCueSampleRate);
  ASSERT_EQ(wav.size(), 44u + 3968u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 4012 - 8 = 4004.
  EXPECT_EQ(u32(wav, 4), 4004u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(wav, 16), 16u);
  EXPECT_EQ(u16(wav, 20), 1);
  EXPECT_EQ(u16(wav, 22), 1);
  EXPECT_EQ(u32(wav, 24), 44100u);
  EXPECT_EQ(u32(wav, 28), 88200u);
  EXPECT_EQ(u16(wav, 32), 2);
  EXPECT_EQ(u16(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(wav, 40), 3968u);
  EXPECT_EQ(static_cast<int16_t>(u16(wav, 44 + 2 * 100)), pcm[100]);
  // -2 is 0xFFFE, stored low byte first. Taking everything from byte 44 also shows that nothing
  // follows the samples.
  EXPECT_EQ(wrapWAV({-2}, 8000).substr(44), std::string("\xFE\xFF", 2));
}

template <typename T>
std::vector<std::byte> bytesOf(const std::vector<T>& v) {
  std::vector<std::byte> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

TEST(SystemAudioConvert, StereoFloatAt48kIsAveragedAndThinned) {
  std::vector<float> interleaved;
  for (int i = 0; i < 1024; ++i) {
    interleaved.push_back(static_cast<float>(i));
    interleaved.push_back(static_cast<float>(i) + 1);
  }
  // One frame in 48000 / 16000 = 3 is picked, without averaging over the three: out[1] is frame 3,
  // (3 + 4) / 2 = 3.5. 1024 / 3 rounds down to 341, so frame 1023 is left out.
  const auto out = convertSystemAudio({48000, true, false, 2, 32}, bytesOf(interleaved), 1024);
  ASSERT_EQ(out.size(), 341u);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 3.5f);
  EXPECT_FLOAT_EQ(out[340], 1020.5f);
}

TEST(SystemAudioConvert, FormatsAndLayouts) {
  const std::vector<float> mono{0.1f, -0.2f, 0.3f};
  EXPECT_EQ(convertSystemAudio({16000, true, false, 1, 32}, bytesOf(mono), 3), mono);
  // Frame count smaller than the buffer: only N values.
  EXPECT_EQ(convertSystemAudio({16000, true, false, 1, 32}, bytesOf(mono), 2), (std::vector<float>{0.1f, -0.2f}));
  // Non-interleaved: the first channel's values as they are.
  EXPECT_EQ(convertSystemAudio({16000, true, true, 2, 32}, bytesOf(mono), 3), mono);

  const std::vector<int16_t> ints{32767, -32768, 0, 16384};
  const auto s16 = convertSystemAudio({16000, false, false, 1, 16}, bytesOf(ints), 4);
  ASSERT_EQ(s16.size(), 4u);
  EXPECT_FLOAT_EQ(s16[0], 1.0f);
  // The divisor is 32767 for both signs and nothing clamps, so the int16_t minimum lands slightly
  // below -1.
  EXPECT_FLOAT_EQ(s16[1], -32768.0f / 32767.0f);
  const auto s16stereo = convertSystemAudio({16000, false, false, 2, 16}, bytesOf(ints), 2);
  ASSERT_EQ(s16stereo.size(), 2u);
  EXPECT_FLOAT_EQ(s16stereo[1], 16384.0f / 32767.0f / 2);

  // The 8 bytes would hold two frames of 24 or 32 bits, so the empty result comes from the integer
  // width, not from a short buffer.
  EXPECT_TRUE(convertSystemAudio({16000, false, false, 1, 24}, bytesOf(ints), 2).empty());
  EXPECT_TRUE(convertSystemAudio({16000, false, false, 1, 32}, bytesOf(ints), 2).empty());
  EXPECT_TRUE(convertSystemAudio({16000, true, false, 1, 32}, bytesOf(mono), 0).empty());
  // A tiny buffer above 16.5 kHz still gives one sample.
  EXPECT_EQ(convertSystemAudio({44100, true, false, 1, 32}, bytesOf(std::vector<float>{0.7f}), 1).size(), 1u);
}

TEST(InputDevices, MonitorsAndNamelessSourcesAreSkippedAndNamesSortCaseInsensitively) {
  std::vector<pulse::SourceInfo> sources{
      {1, "b", "b-Mic", false, {}},  {2, "A", "A-Mic", false, {}},      {3, "spk.monitor", "Monitor", true, {}},
      {4, "a", "a-Mic", false, {}},  {5, "", "Nameless", false, {}}, {6, "x", "", false, {}},
  };
  const auto devices = inputDevicesFrom(sources);
  // Source 3 is a monitor, 5 has no name and 6 no description. A-Mic and a-Mic tie when case is
  // ignored and are expected in input order, 2 before 4.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0], (AudioInputDevice{2, "A", "A-Mic"}));
  EXPECT_EQ(devices[1], (AudioInputDevice{4, "a", "a-Mic"}));
  EXPECT_EQ(devices[2], (AudioInputDevice{1, "b", "b-Mic"}));
}

}  // namespace
}  // namespace murvel::audio
