#include "runtime/asr/encoder.h"

#include "runtime/asr/golden.h"

namespace murvel::asr {
namespace {

using testing::Case;

class EncoderGolden : public ::testing::TestWithParam<Case> {};

TEST_P(EncoderGolden, OutputsMatchReference) {
  MURVEL_REQUIRE_REFERENCE_DATA();
  const auto& [name, wav] = GetParam();
  const auto model = Model::load(testing::modelPath(name));
  const auto golden = testing::readGolden(name, wav);
  const Features f = computeFeatures(testing::readWav(wav), model->melSettings());
  CpuBackend backend(2);
  Encoder encoder(model, backend);
  const EncoderOutput out = encoder.encode(f, 0, f.nFrames, true);
  ASSERT_EQ(out.nFrames, golden["encoder"]["n_frames"].get<int>());

  const bool quantised = name.find("q8_0") != std::string::npos;
  const bool tiny = name.find("for-tests") != std::string::npos;
  const auto pre = testing::compare(out.subsampled,
                                    testing::readF32(golden["subsampling_output"]["raw_file"].get<std::string>()));
  const auto enc = testing::compare(out.encoded, testing::readF32(golden["encoder"]["raw_file"].get<std::string>()));
  RecordProperty("pre_rel_rms", std::to_string(pre.relRms));
  RecordProperty("enc_rel_rms", std::to_string(enc.relRms));
  std::printf("%s %s: subsampling rel RMS %.3g, encoder rel RMS %.3g max %.3g\n", name.c_str(), wav.c_str(),
              pre.relRms, enc.relRms, enc.maxAbs);
  EXPECT_LE(pre.relRms, quantised ? 5e-2 : 5e-3);
  EXPECT_LE(enc.relRms, quantised ? 5e-2 : 5e-3);
  // The conv front end in small slices gives the same frames as in one piece.
  Encoder sliced(model, backend, 7);
  const EncoderOutput inSlices = sliced.encode(f, 0, f.nFrames, true);
  const auto slicedDiff = testing::compare(inSlices.subsampled, out.subsampled);
  std::printf("  sliced front end: max difference %.3g\n", slicedDiff.maxAbs);
  EXPECT_LE(slicedDiff.maxAbs, 1e-5);
  // The attention products on contiguous operands give what the strided ones give.
  Encoder strided(model, backend);
  strided.setContiguousAttention(false);
  const auto layouts = testing::compare(strided.encode(f, 0, f.nFrames).encoded, out.encoded);
  std::printf("  strided attention operands: rel RMS %.3g\n", layouts.relRms);
  EXPECT_LE(layouts.relRms, 1e-5);
  if (!quantised) {
    EXPECT_LE(enc.maxAbs, tiny ? 0.1 : 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, EncoderGolden, ::testing::ValuesIn(testing::allCases()), testing::caseName);

}  // namespace
}  // namespace murvel::asr
