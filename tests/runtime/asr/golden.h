// Access to the Parakeet reference data in the repository (models, audio, golden outputs).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

inline std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string s = info.param.model + "_" + info.param.wav;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

inline const std::vector<Case>& allCases() {
  static const std::vector<Case> cases = {
      {"for-tests-ggml-parakeet-tdt", "de-short-hallo"}, {"for-tests-ggml-parakeet-tdt", "de-long-9s"},
      {"small-v3-a-f16", "de-short-hallo"},              {"small-v3-a-f16", "de-long-9s"},
      {"small-v3-a-q8_0", "de-short-hallo"},             {"small-v3-a-q8_0", "de-long-9s"}};
  return cases;
}

}  // namespace murvel::asr::testing
