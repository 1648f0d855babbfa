#include "runtime/asr/decoder.h"

#include "runtime/asr/encoder.h"
#include "runtime/asr/golden.h"
#include "runtime/asr/recognizer.h"

namespace murvel::asr {
namespace {

using testing::Case;

class DecoderGolden : public ::testing::TestWithParam<Case> {};

// Decoding decisions are only reproducible bit for bit when the encoder output is; where
// it differs in the last bits (another CPU variant), only the decisions the reference marks
// as safe by their margin are compared.
TEST_P(DecoderGolden, TokensTimesAndTextMatchReference) {
  MURVEL_REQUIRE_REFERENCE_DATA();
  const auto& [name, wav] = GetParam();
  const auto model = Model::load(testing::modelPath(name));
  const auto golden = testing::readGolden(name, wav);
  const auto samples = testing::readWav(wav);
  const Features f = computeFeatures(samples, model->melSettings());
  CpuBackend backend(3);
  Encoder encoder(model, backend);
  const EncoderOutput enc = encoder.encode(f, 0, f.nFrames);
  const bool exact = testing::compare(enc.encoded, testing::readF32(golden["encoder"]["raw_file"].get<std::string>()))
                         .maxAbs == 0.0;
  const bool quantised = name.find("q8_0") != std::string::npos;
  const bool tiny = name.find("for-tests") != std::string::npos;
  if (quantised && !exact) GTEST_SKIP() << "quantised tokens are comparable only with a bit-identical encoder";

  Decoder decoder(model, backend);
  DecoderState state(model->hparams().predLayers, model->hparams().predDim);
  std::vector<DecodeStep> steps;
  const auto tokens = decoder.decode(enc.jointProjected, enc.nFrames, state, &steps);

  const auto& wantTokens = golden["tokens"];
  std::size_t compareCount = wantTokens.size();
  if (!exact) compareCount = golden["summary"]["decision_margin_profile"]["0.01"]["tokens_before_first_step_below"];
  if (exact) {
    ASSERT_EQ(tokens.size(), wantTokens.size());
  }
  ASSERT_GE(tokens.size(), compareCount);
  for (std::size_t i = 0; i < compareCount; ++i) {
    SCOPED_TRACE("token " + std::to_string(i));
    EXPECT_EQ(tokens[i].id, wantTokens[i]["id"].get<int>());
    EXPECT_EQ(tokens[i].frame, wantTokens[i]["frame"].get<int>());
    EXPECT_EQ(tokens[i].durationIndex, wantTokens[i]["duration_idx"].get<int>());
    EXPECT_EQ(tokens[i].duration, wantTokens[i]["duration"].get<int>());
    EXPECT_NEAR(tokens[i].probability, wantTokens[i]["p"].get<double>(), 1e-3);
    EXPECT_NEAR(tokens[i].logProbability, wantTokens[i]["plog"].get<double>(), 1e-3);
  }

  // Raw joint outputs at the steps both runs took.
  const auto& wantSteps = golden["decode_steps"];
  const double logitTolerance = quantised ? 1.0 : tiny ? 0.3 : 0.1;
  double worst = 0;
  for (std::size_t i = 0; i < steps.size() && i < wantSteps.size(); ++i) {
    if (steps[i].frame != wantSteps[i]["t"].get<int>()) break;
    const auto want = wantSteps[i]["raw_logits"].get<std::vector<float>>();
    ASSERT_EQ(steps[i].logits.size(), want.size());
    worst = std::max(worst, testing::compare(steps[i].logits, want).maxAbs);
  }
  std::printf("%s %s: %zu tokens, %zu steps, worst joint difference %.3g%s\n", name.c_str(), wav.c_str(),
              tokens.size(), steps.size(), worst, exact ? " (bit-identical encoder)" : "");
  EXPECT_LE(worst, logitTolerance);
  if (exact) {
    EXPECT_EQ(steps.size(), wantSteps.size());
  }

  if (!exact) return;
  // Through the recogniser: text and the times after the punctuation collapse.
  RecognizerConfig config;
  config.threads = 2;
  Recognizer recognizer(config);
  recognizer.initialize(model);
  DecoderState fresh = recognizer.makeDecoderState();
  const Transcript t = recognizer.transcribe(samples, fresh, "de");
  EXPECT_EQ(t.text, golden["text"].get<std::string>());
  ASSERT_EQ(t.tokens.size(), wantTokens.size());
  for (std::size_t i = 0; i < t.tokens.size(); ++i) {
    SCOPED_TRACE("token " + std::to_string(i));
    EXPECT_EQ(t.tokens[i].piece, wantTokens[i]["piece"].get<std::string>());
    EXPECT_EQ(t.tokens[i].wordStart, wantTokens[i]["is_word_start"].get<bool>());
    EXPECT_NEAR(t.tokens[i].start, wantTokens[i]["t0_cs"].get<int>() / 100.0, 1e-9);
    EXPECT_NEAR(t.tokens[i].end, wantTokens[i]["t1_cs"].get<int>() / 100.0, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, DecoderGolden, ::testing::ValuesIn(testing::allCases()), testing::caseName);

}  // namespace
}  // namespace murvel::asr
