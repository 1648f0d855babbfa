// Access to the Parakeet reference data in the repository (models, audio, golden outputs).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/asr/cpu_backend.h"

namespace murvel::asr::testing {

inline std::filesystem::path referenceDir() { return std::filesystem::path(MURVEL_TEST_DATA_DIR) / "parakeet"; }

// The data ship with the tests: a missing folder is a broken checkout, not a reason to skip.
#define MURVEL_REQUIRE_REFERENCE_DATA()                                                         \
  do {                                                                                          \
    if (!std::filesystem::exists(::murvel::asr::testing::referenceDir() / "golden"))           \
      GTEST_FAIL() << "Parakeet reference data missing in " << ::murvel::asr::testing::referenceDir(); \
  } while (0)

inline std::filesystem::path modelPath(const std::string& model) { return referenceDir() / "models" / (model + ".bin"); }

inline std::vector<float> readWav(const std::string& name) {
  std::ifstream in(referenceDir() / "wav" / (name + ".wav"), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    out.push_back(static_cast<float>(v) / 32768.0f);
  }
  return out;
}

inline std::vector<float> readF32(const std::string& file) {
  std::ifstream in(referenceDir() / "golden" / file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

inline nlohmann::json readGolden(const std::string& model, const std::string& wav) {
  std::ifstream in(referenceDir() / "golden" / (model + "__" + wav + ".json"));
  return nlohmann::json::parse(in);
}

struct Difference {
  double maxAbs = 0;
  double rms = 0;
  double relRms = 0;
};

inline Difference compare(const std::vector<float>& got, const std::vector<float>& want) {
  Difference d;
  double se = 0, sw = 0;
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
    const double e = static_cast<double>(got[i]) - want[i];
    d.maxAbs = std::max(d.maxAbs, std::abs(e));
    se += e * e;
    sw += static_cast<double>(want[i]) * want[i];
  }
  d.rms = std::sqrt(se / static_cast<double>(want.size()));
  d.relRms = std::sqrt(se / sw);
  return d;
}

struct Case {
  std::string model;
  std::string wav;
};

// Which ggml CPU variant a reference case runs on. The reference outputs were made on the
// haswell variant: only there can they be reproduced bit for bit. Every other variant
// rounds differently and is held to the reference's tolerances: the one ggml chooses for
// this CPU (what the application runs), and x64, which every x86-64 CPU runs (so that
// this path is taken on every machine, also where ggml chooses haswell).
enum class Variant { reference, chosen, baseline };

inline const char* variantName(Variant v) {
  switch (v) {
    case Variant::reference: return "haswell";
    case Variant::chosen: return "chosen";
    case Variant::baseline: return "x64";
  }
  return "";
}

// Null for the chosen variant (the default device); fails the test when a named variant
// cannot run here (every machine this project builds on has AVX2).
inline ggml_backend_dev_t variantDevice(Variant v) {
  if (v == Variant::chosen) return nullptr;
  ggml_backend_dev_t dev = cpuVariantDevice(variantName(v));
  if (!dev) ADD_FAILURE() << "the ggml CPU variant " << variantName(v) << " cannot be loaded on this CPU";
  return dev;
}

// Whether a case runs the reference's own numbers: its CPU variant with the exact attention
// path. The chosen variant runs what the application runs (the fast attention path), also
// where ggml chooses the reference's variant, and is held to the tolerances like x64.
inline bool onReferenceVariant(Variant v) { return v == Variant::reference; }

// The attention path a case runs: the exact one only where the reference's numbers are asked.
inline bool fastAttention(Variant v) { return !onReferenceVariant(v); }

using VariantCase = std::tuple<Case, Variant>;

inline std::string testName(std::string s) {
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

inline std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return testName(info.param.model + "_" + info.param.wav);
}

inline std::string variantCaseName(const ::testing::TestParamInfo<VariantCase>& info) {
  const auto& [c, variant] = info.param;
  return testName(c.model + "_" + c.wav + "_" + variantName(variant));
}

// The reference's own tolerances for its model (F32/F16 or quantised).
inline double tolerance(const nlohmann::json& golden, const char* key) {
  return golden["recommended_tolerances"][key].get<double>();
}

// Quantised weights: activations are quantised before every product, so any difference
// grows; the reference's tokens are reproducible only with its exact numbers.
inline bool quantised(const std::string& model) { return model.find("q8_0") != std::string::npos; }

inline const std::vector<Case>& allCases() {
  static const std::vector<Case> cases = {
      {"for-tests-ggml-parakeet-tdt", "de-short-hallo"}, {"for-tests-ggml-parakeet-tdt", "de-long-9s"},
      {"small-v3-a-f16", "de-short-hallo"},              {"small-v3-a-f16", "de-long-9s"},
      {"small-v3-a-q8_0", "de-short-hallo"},             {"small-v3-a-q8_0", "de-long-9s"}};
  return cases;
}

inline auto allVariantCases() {
  return ::testing::Combine(::testing::ValuesIn(allCases()),
                            ::testing::Values(Variant::reference, Variant::chosen, Variant::baseline));
}

}  // namespace murvel::asr::testing
