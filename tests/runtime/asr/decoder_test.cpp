#include "runtime/asr/decoder.h"

#include <limits>

#include "runtime/asr/encoder.h"
#include "runtime/asr/golden.h"
#include "runtime/asr/recognizer.h"

namespace murvel::asr {
namespace {

using testing::Variant;
using testing::VariantCase;

// The smallest margin of a reference step's decisions: the token's and, where the
// duration decides where decoding goes on, the duration's.
double stepMargin(const nlohmann::json& step) {
  double m = step["token_margin"].get<double>();
  if (const auto& d = step["dur_margin_effective"]; d.is_number()) m = std::min(m, d.get<double>());
  return m;
}

class DecoderGolden : public ::testing::TestWithParam<VariantCase> {};

// On the reference's own CPU variant every decision is the reference's (for quantised weights
// with the reference's exact encoder output). On another variant the joint outputs differ a
// little; a decision can then only flip where the reference's margin is below twice the
// largest joint difference, so tokens are compared up to the first such step. Probabilities
// everywhere within what that difference allows.
TEST_P(DecoderGolden, TokensTimesAndTextMatchReference) {
  MURVEL_REQUIRE_REFERENCE_DATA();
  const auto& [c, variant] = GetParam();
  const auto& [name, wav] = c;
  ggml_backend_dev_t device = testing::variantDevice(variant);
  if (variant != Variant::chosen && !device) return;
  const auto model = Model::load(testing::modelPath(name));
  const auto golden = testing::readGolden(name, wav);
  const auto samples = testing::readWav(wav);
  const Features f = computeFeatures(samples, model->melSettings());
  CpuBackend backend(3, device);
  Encoder encoder(model, backend);
  encoder.setFastAttention(testing::fastAttention(variant));
  const EncoderOutput enc = encoder.encode(f, 0, f.nFrames);
  const bool exact = testing::onReferenceVariant(variant);
  if (exact && testing::quantised(name)) {
    ASSERT_EQ(testing::compare(enc.encoded, testing::readF32(golden["encoder"]["raw_file"].get<std::string>())).maxAbs,
              0.0);
  }

  Decoder decoder(model, backend);
  DecoderState state(model->hparams().predLayers, model->hparams().predDim);
  std::vector<DecodeStep> steps;
  const auto tokens = decoder.decode(enc.jointProjected, enc.nFrames, state, &steps);

  // Raw joint outputs at the steps both runs took: up to the first decision that differs
  // (after it the prediction network has seen other tokens).
  const auto& wantSteps = golden["decode_steps"];
  double worst = 0;
  std::size_t commonSteps = 0;
  while (commonSteps < steps.size() && commonSteps < wantSteps.size()) {
    const DecodeStep& got = steps[commonSteps];
    const auto& want = wantSteps[commonSteps];
    if (got.frame != want["t"].get<int>()) break;
    const auto logits = want["raw_logits"].get<std::vector<float>>();
    ASSERT_EQ(got.logits.size(), logits.size());
    worst = std::max(worst, testing::compare(got.logits, logits).maxAbs);
    ++commonSteps;
    if (got.token != want["token"].get<int>() || got.durationIndex != want["dur_idx"].get<int>()) break;
  }
  EXPECT_LE(worst, testing::tolerance(golden, "raw_logits_max_abs"));

  const auto& wantTokens = golden["tokens"];
  std::size_t compareCount = wantTokens.size();
  if (!exact) {
    std::size_t emitted = 0;
    for (const auto& step : wantSteps) {
      if (stepMargin(step) <= 2 * worst) break;
      if (step["action"].get<std::string>() != "blank") ++emitted;
    }
    compareCount = std::min(compareCount, emitted);
  }
  std::printf(
      "%s %s on %s: %zu tokens, %zu steps (%zu as the reference's), worst joint difference %.3g, "
      "%zu tokens compared\n",
      name.c_str(), wav.c_str(),
      variant == Variant::chosen ? loadedCpuVariant().c_str() : testing::variantName(variant), tokens.size(),
      steps.size(), commonSteps, worst, compareCount);
  if (exact) {
    ASSERT_EQ(tokens.size(), wantTokens.size());
    EXPECT_EQ(steps.size(), wantSteps.size());
  }
  ASSERT_GE(tokens.size(), compareCount);
  // Log-softmax moves by at most twice the largest logit difference (and by rounding).
  const double logBound = 2 * worst + 1e-4;
  for (std::size_t i = 0; i < compareCount; ++i) {
    SCOPED_TRACE("token " + std::to_string(i));
    EXPECT_EQ(tokens[i].id, wantTokens[i]["id"].get<int>());
    EXPECT_EQ(tokens[i].frame, wantTokens[i]["frame"].get<int>());
    EXPECT_EQ(tokens[i].durationIndex, wantTokens[i]["duration_idx"].get<int>());
    EXPECT_EQ(tokens[i].duration, wantTokens[i]["duration"].get<int>());
    const double wantP = wantTokens[i]["p"].get<double>();
    EXPECT_NEAR(tokens[i].probability, wantP, std::expm1(logBound) * std::max<double>(wantP, tokens[i].probability));
    EXPECT_NEAR(tokens[i].logProbability, wantTokens[i]["plog"].get<double>(), logBound);
  }

  if (!exact) return;
  // Through the recogniser: text and the times after the punctuation collapse.
  RecognizerConfig config;
  config.threads = 2;
  config.device = device;
  config.fastAttention = false;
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

INSTANTIATE_TEST_SUITE_P(Shared, DecoderGolden, testing::allVariantCases(), testing::variantCaseName);

}  // namespace
}  // namespace murvel::asr
