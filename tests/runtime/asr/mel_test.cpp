#include "runtime/asr/mel.h"

#include "runtime/asr/golden.h"
#include "runtime/asr/model_file.h"

namespace murvel::asr {
namespace {

using testing::Case;

class MelGolden : public ::testing::TestWithParam<Case> {};

TEST_P(MelGolden, FeaturesMatchReference) {
  MURVEL_REQUIRE_SHARED_DATA();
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

}  // namespace
}  // namespace murvel::asr
