#include "runtime/asr/mel.h"

#include "runtime/asr/golden.h"
#include "runtime/asr/model_file.h"

namespace murvel::asr {
namespace {

using testing::Case;

class MelGolden : public ::testing::TestWithParam<Case> {};

TEST_P(MelGolden, FeaturesMatchReference) {
  MURVEL_REQUIRE_REFERENCE_DATA();
  const auto& [model, wav] = GetParam();
  const ModelFile file = ModelFile::open(testing::modelPath(model));
  const auto golden = testing::readGolden(model, wav);
  const Features f = computeFeatures(testing::readWav(wav),
                                     {file.hparams().nFft, file.hparams().nMels, file.window(), file.filterbank()});
  ASSERT_EQ(f.nFrames, golden["mel"]["n_frames"].get<int>());
  ASSERT_EQ(f.nMels, golden["mel"]["n_mels"].get<int>());
  const auto want = testing::readF32(golden["mel"]["raw_file"].get<std::string>());
  ASSERT_EQ(f.data.size(), want.size());
  const auto diff = testing::compare(f.data, want);
  EXPECT_LE(diff.maxAbs, 1e-3);
  EXPECT_LE(diff.rms, 2e-5);
  EXPECT_EQ(computeFeatures(testing::readWav(wav), {file.hparams().nFft, file.hparams().nMels, file.window(),
                                                    file.filterbank()}, 3).data, f.data);
}

INSTANTIATE_TEST_SUITE_P(Shared, MelGolden, ::testing::ValuesIn(testing::allCases()), testing::caseName);

TEST(Mel, TooShortInputGivesNoFrames) {
  MelSettings s;
  s.nFft = 64;
  s.nMels = 2;
  s.filterbank.assign(2 * 33, 1.0f);
  for (std::size_t n : {0u, 1u, 159u, 319u}) {
    std::vector<float> x(n, 0.1f);
    EXPECT_EQ(computeFeatures(x, s).nFrames, 0) << n;
  }
  std::vector<float> x(320, 0.1f);
  EXPECT_EQ(computeFeatures(x, s).nFrames, 3);
}

TEST(Mel, HugeSamplesAreClipped) {
  MelSettings s;
  s.nFft = 64;
  s.nMels = 4;
  s.filterbank.assign(4 * 33, 0.5f);
  std::vector<float> x(1600);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(0.1f * static_cast<float>(i));
  auto huge = x, one = x;
  huge[800] = 3e38f;
  one[800] = 1.0f;
  const Features f = computeFeatures(huge, s);
  for (float v : f.data) ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(f.data, computeFeatures(one, s).data);
}

}  // namespace
}  // namespace murvel::asr
