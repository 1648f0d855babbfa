#include "random_model.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace murvel::asr::bench {

namespace {

class Random {
public:
  explicit Random(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  // Uniform on [-1, 1) scaled to unit variance.
  float unit() { return static_cast<float>((static_cast<double>(next() >> 11) / 9007199254740992.0 * 2.0 - 1.0) * 1.7320508); }
  float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(static_cast<double>(next() >> 11) / 9007199254740992.0); }

private:
  uint64_t s_;
};

void put32(std::ofstream& out, int32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

HParams v3HParams(ggml_type weights) {
  HParams hp;
  hp.nVocab = 8192;
  hp.nAudioCtx = 5000;
  hp.dModel = 1024;
  hp.nHeads = 8;
  hp.nLayers = 24;
  hp.nMels = 128;
  hp.ftype = weights == GGML_TYPE_F16 ? 1 : weights == GGML_TYPE_Q4_0 ? 2002 : weights == GGML_TYPE_Q8_0 ? 2007 : 0;
  hp.nFft = 512;
  hp.subsampling = 8;
  hp.subsamplingChannels = 256;
  hp.convKernel = 9;
  hp.predDim = 640;
  hp.predLayers = 2;
  hp.nDurations = 5;
  hp.maxSymbolsPerFrame = 10;
  return hp;
}

void writeRandomModel(const std::filesystem::path& path, const HParams& hp, ggml_type weights, uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  Random rng(seed);
  const uint32_t magic = 0x67676d6c;
  out.write(reinterpret_cast<const char*>(&magic), 4);
  for (int32_t v : {hp.nVocab, hp.nAudioCtx, hp.dModel, hp.nHeads, hp.nLayers, hp.nMels, hp.ftype, hp.nFft,
                    hp.subsampling, hp.subsamplingChannels, hp.convKernel, hp.predDim, hp.predLayers, hp.nDurations,
                    hp.maxSymbolsPerFrame})
    put32(out, v);

  // Triangular filters evenly spaced on the mel scale over 0..8000 Hz.
  const int bins = hp.nFft / 2 + 1;
  put32(out, hp.nMels);
  put32(out, bins);
  auto mel = [](double f) { return 2595.0 * std::log10(1.0 + f / 700.0); };
  auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
  for (int m = 0; m < hp.nMels; ++m) {
    const double lo = hz(mel(8000.0) * m / (hp.nMels + 1)), mid = hz(mel(8000.0) * (m + 1) / (hp.nMels + 1)),
                 hi = hz(mel(8000.0) * (m + 2) / (hp.nMels + 1));
    for (int k = 0; k < bins; ++k) {
      const double f = 8000.0 * k / (bins - 1);
      const double w = f < lo || f > hi ? 0.0 : f <= mid ? (f - lo) / (mid - lo) : (hi - f) / (hi - mid);
      const auto v = static_cast<float>(w * 2.0 / (hi - lo));
      out.write(reinterpret_cast<const char*>(&v), 4);
    }
  }
  put32(out, 400);
  for (int j = 0; j < 400; ++j) {
    const auto v = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / 399.0));
    out.write(reinterpret_cast<const char*>(&v), 4);
  }
  for (int i = 0; i < hp.nDurations; ++i) {
    const uint32_t d = static_cast<uint32_t>(i);
    out.write(reinterpret_cast<const char*>(&d), 4);
  }
  put32(out, hp.nVocab);
  for (int i = 0; i < hp.nVocab; ++i) {
    const std::string piece = i == 0 ? "<unk>" : (i % 3 == 0 ? "\xE2\x96\x81" : "") + std::string("w") + std::to_string(i);
    put32(out, static_cast<int32_t>(piece.size()));
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }

  std::vector<float> values;
  std::vector<uint8_t> packed;
  for (const auto& [name, rec] : expectedTensors(hp, weights)) {
    const bool scalar = name.ends_with("num_batches_tracked");
    const int32_t nDims = scalar ? 0 : rec.ne[3] > 1 ? 4 : rec.ne[2] > 1 ? 3 : rec.ne[1] > 1 ? 2 : 1;
    put32(out, nDims);
    put32(out, static_cast<int32_t>(name.size()));
    put32(out, rec.type);
    for (int i = 0; i < nDims; ++i) put32(out, static_cast<int32_t>(rec.ne[static_cast<std::size_t>(i)]));
    out.write(name.data(), static_cast<std::streamsize>(name.size()));

    const int64_t n = rec.ne[0] * rec.ne[1] * rec.ne[2] * rec.ne[3];
    values.resize(static_cast<std::size_t>(n));
    const bool isNormWeight = name.find("norm") != std::string::npos && name.ends_with(".weight");
    const float scale = 1.0f / std::sqrt(static_cast<float>(rec.ne[0] * (name.find("conv.") != std::string::npos &&
                                                                            rec.ne[1] == 3 ? 3 : 1)));
    for (float& v : values) {
      if (name.ends_with("running_var")) v = rng.uniform(0.5f, 1.5f);
      else if (isNormWeight || name.ends_with("batch_norm.weight")) v = 1.0f + 0.1f * rng.unit();
      else if (scalar) v = 0.0f;
      else if (name.ends_with("bias") || name.ends_with("running_mean")) v = 0.05f * rng.unit();
      else v = scale * rng.unit();
    }
    if (name == "decoder.prediction.embed.weight")  // the blank row stays zero, as in trained models
      std::fill(values.end() - rec.ne[0], values.end(), 0.0f);
    if (rec.type == GGML_TYPE_F32) {
      out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(n * 4));
    } else if (rec.type == GGML_TYPE_F16) {
      packed.resize(static_cast<std::size_t>(n) * 2);
      ggml_fp32_to_fp16_row(values.data(), reinterpret_cast<ggml_fp16_t*>(packed.data()), n);
      out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    } else {
      const int64_t rows = n / rec.ne[0];
      packed.resize(ggml_row_size(rec.type, rec.ne[0]) * static_cast<std::size_t>(rows));
      ggml_quantize_chunk(rec.type, values.data(), packed.data(), 0, rows, rec.ne[0], nullptr);
      out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    }
  }
  if (!out.flush()) throw std::runtime_error("write failed: " + path.string());
}

}  // namespace murvel::asr::bench
