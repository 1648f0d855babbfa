// The same random weights stored as F32, F16, Q8_0 and Q4_0 give the same encoder output
// within each type's rounding: every storage type goes through the right ggml kernels.
#include <unistd.h>

#include "../bench/asr/random_model.cpp"  // the bench's model writer, shared with this test
#include "runtime/asr/encoder.h"
#include "runtime/asr/golden.h"
#include "runtime/asr/recognizer.h"

namespace murvel::asr {
namespace {

namespace fs = std::filesystem;

HParams smallHParams(ggml_type weights) {
  HParams hp = bench::v3HParams(weights);
  hp.nVocab = 32;
  hp.dModel = 64;
  hp.nHeads = 4;
  hp.nLayers = 2;
  hp.subsamplingChannels = 16;
  hp.predDim = 64;
  return hp;
}

TEST(WeightTypes, EveryStorageTypeFollowsTheFloatModel) {
  const fs::path dir = fs::temp_directory_path() / ("asr_weights_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<float> audio(32000);
  for (std::size_t i = 0; i < audio.size(); ++i)
    audio[i] = 0.3f * std::sin(0.07f * static_cast<float>(i)) * std::sin(0.0004f * static_cast<float>(i));

  CpuBackend backend(2);
  std::vector<float> reference;
  const struct {
    ggml_type type;
    double tolerance;
  } cases[] = {{GGML_TYPE_F32, 0}, {GGML_TYPE_F16, 5e-3}, {GGML_TYPE_Q8_0, 5e-2}, {GGML_TYPE_Q4_0, 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ggml_type_name(c.type));
    const fs::path file = dir / (std::string(ggml_type_name(c.type)) + ".bin");
    bench::writeRandomModel(file, smallHParams(c.type), c.type, 7);
    const auto model = Model::load(file);
    EXPECT_EQ(model->file().weightType(), c.type);
    EXPECT_EQ(model->file().tensor("joint.enc.weight").type, c.type);
    const Features f = computeFeatures(audio, model->melSettings());
    Encoder encoder(model, backend);
    const EncoderOutput out = encoder.encode(f, 0, f.nFrames);
    if (c.type == GGML_TYPE_F32) {
      reference = out.encoded;
    } else {
      const double rel = testing::compare(out.encoded, reference).relRms;
      std::printf("%s: encoder rel RMS against F32 %.3g\n", ggml_type_name(c.type), rel);
      EXPECT_LE(rel, c.tolerance);
      EXPECT_GT(rel, 0.0);
    }
    RecognizerConfig config;
    config.threads = 2;
    Recognizer recognizer(config);
    recognizer.initialize(model);
    DecoderState state = recognizer.makeDecoderState();
    EXPECT_NO_THROW(recognizer.transcribe(audio, state));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace murvel::asr
