#include "runtime/asr/encoder.h"

#include "runtime/asr/golden.h"

namespace murvel::asr {
namespace {

using testing::Variant;
using testing::VariantCase;

class EncoderGolden : public ::testing::TestWithParam<VariantCase> {};

TEST_P(EncoderGolden, OutputsMatchReference) {
  MURVEL_REQUIRE_REFERENCE_DATA();
  const auto& [c, variant] = GetParam();
  const auto& [name, wav] = c;
  ggml_backend_dev_t device = testing::variantDevice(variant);
  if (variant != Variant::chosen && !device) return;
  const auto model = Model::load(testing::modelPath(name));
  const auto golden = testing::readGolden(name, wav);
  const Features f = computeFeatures(testing::readWav(wav), model->melSettings());
  CpuBackend backend(2, device);
  Encoder encoder(model, backend);
  encoder.setFastAttention(testing::fastAttention(variant));
  const EncoderOutput out = encoder.encode(f, 0, f.nFrames, true);
  ASSERT_EQ(out.nFrames, golden["encoder"]["n_frames"].get<int>());

  const auto pre = testing::compare(out.subsampled,
                                    testing::readF32(golden["subsampling_output"]["raw_file"].get<std::string>()));
  const auto enc = testing::compare(out.encoded, testing::readF32(golden["encoder"]["raw_file"].get<std::string>()));
  RecordProperty("pre_rel_rms", std::to_string(pre.relRms));
  RecordProperty("enc_rel_rms", std::to_string(enc.relRms));
  std::printf("%s %s on %s: subsampling rel RMS %.3g, encoder rel RMS %.3g max %.3g\n", name.c_str(), wav.c_str(),
              variant == Variant::chosen ? loadedCpuVariant().c_str() : testing::variantName(variant), pre.relRms,
              enc.relRms, enc.maxAbs);
  if (testing::onReferenceVariant(variant) && testing::quantised(name)) {
    // The same ggml operations on the same variant give the reference's own numbers, which
    // quantised tokens need.
    EXPECT_EQ(pre.maxAbs, 0.0);
    EXPECT_EQ(enc.maxAbs, 0.0);
  }
  EXPECT_LE(pre.relRms, testing::tolerance(golden, "subsampling_rel_rms"));
  EXPECT_LE(enc.relRms, testing::tolerance(golden, "encoder_rel_rms"));
  EXPECT_LE(enc.maxAbs, testing::tolerance(golden, "encoder_max_abs"));

  // The conv front end in small slices gives the same frames as in one piece.
  Encoder sliced(model, backend, 7);
  sliced.setFastAttention(testing::fastAttention(variant));
  const EncoderOutput inSlices = sliced.encode(f, 0, f.nFrames, true);
  const auto slicedDiff = testing::compare(inSlices.subsampled, out.subsampled);
  std::printf("  sliced front end: max difference %.3g\n", slicedDiff.maxAbs);
  EXPECT_LE(slicedDiff.maxAbs, 1e-5);
  // The attention products on contiguous operands give what the strided ones give.
  Encoder strided(model, backend);
  strided.setContiguousAttention(false);
  strided.setFastAttention(false);
  Encoder contiguous(model, backend);
  contiguous.setFastAttention(false);
  const auto layouts =
      testing::compare(strided.encode(f, 0, f.nFrames).encoded, contiguous.encode(f, 0, f.nFrames).encoded);
  std::printf("  strided attention operands: rel RMS %.3g\n", layouts.relRms);
  EXPECT_LE(layouts.relRms, 1e-5);
}

// The fast attention path pads keys, values and positions; lengths around the padding's
// multiple (none, one frame, a full multiple less one) give what the exact path gives, within
// the reference's tolerances for the model: a shift or a mask off by one frame is far outside.
TEST(EncoderFastAttention, PaddedLengthsMatchExactPath) {
  MURVEL_REQUIRE_REFERENCE_DATA();
  for (const char* name : {"for-tests-ggml-parakeet-tdt", "small-v3-a-f16"}) {
    const auto model = Model::load(testing::modelPath(name));
    const auto golden = testing::readGolden(name, "de-long-9s");
    const Features f = computeFeatures(testing::readWav("de-long-9s"), model->melSettings());
    CpuBackend backend(2);
    Encoder exact(model, backend);
    exact.setFastAttention(false);
    Encoder fast(model, backend);
    for (const int frames : {1, 2, 15, 16, 17, 31, 33}) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(frames) + " frames");
      const int melFrames = 8 * frames;
      ASSERT_LE(melFrames, f.nFrames);
      const EncoderOutput want = exact.encode(f, 0, melFrames);
      const EncoderOutput got = fast.encode(f, 0, melFrames);
      ASSERT_EQ(got.nFrames, frames);
      const auto diff = testing::compare(got.encoded, want.encoded);
      std::printf("%s, %d frames: fast against exact attention rel RMS %.3g, max %.3g\n", name, frames, diff.relRms,
                  diff.maxAbs);
      EXPECT_LE(diff.relRms, testing::tolerance(golden, "encoder_rel_rms"));
      EXPECT_LE(diff.maxAbs, testing::tolerance(golden, "encoder_max_abs"));
      const auto joint = testing::compare(got.jointProjected, want.jointProjected);
      EXPECT_LE(joint.relRms, testing::tolerance(golden, "encoder_rel_rms"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, EncoderGolden, testing::allVariantCases(), testing::variantCaseName);

}  // namespace
}  // namespace murvel::asr
