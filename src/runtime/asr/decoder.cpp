#include "runtime/asr/decoder.h"

#include <algorithm>
#include <cmath>

#include "runtime/asr/asr_error.h"

namespace murvel::asr {

namespace {

constexpr std::size_t kGraphSize = 512;

ggml_tensor* input(ggml_context* ctx, ggml_type type, int64_t n) {
  ggml_tensor* t = ggml_new_tensor_1d(ctx, type, n);
  ggml_set_input(t);
  return t;
}

}  // namespace

Decoder::Decoder(std::shared_ptr<const Model> model, CpuBackend& backend) : model_(std::move(model)), backend_(backend) {
  const HParams& hp = model_->hparams();
  const int64_t p = hp.predDim;
  ggml_init_params params{ggml_tensor_overhead() * kGraphSize + 2 * ggml_graph_overhead_custom(kGraphSize, false),
                          nullptr, true};
  ctx_ = ggml_init(params);
  if (!ctx_) throw AsrError("Speech runtime: out of memory for the decoder graphs");

  // Prediction network: embedding, LSTM layers with gate blocks [i, f, o, g], then joint.pred.
  tokenIn_ = input(ctx_, GGML_TYPE_I32, 1);
  ggml_tensor* x = ggml_reshape_1d(ctx_, ggml_get_rows(ctx_, model_->embed, tokenIn_), p);
  predGraph_ = ggml_new_graph_custom(ctx_, kGraphSize, false);
  for (const LstmWeights& w : model_->lstm) {
    ggml_tensor* h = input(ctx_, GGML_TYPE_F32, p);
    ggml_tensor* c = input(ctx_, GGML_TYPE_F32, p);
    ggml_tensor* gates = ggml_add(ctx_, ggml_add(ctx_, ggml_mul_mat(ctx_, w.wih, x), ggml_mul_mat(ctx_, w.whh, h)), w.bias);
    auto block = [&](int i) { return ggml_view_1d(ctx_, gates, p, static_cast<size_t>(i * p) * sizeof(float)); };
    ggml_tensor* ig = ggml_sigmoid(ctx_, block(0));
    ggml_tensor* fg = ggml_sigmoid(ctx_, block(1));
    ggml_tensor* og = ggml_sigmoid(ctx_, block(2));
    ggml_tensor* gg = ggml_tanh(ctx_, block(3));
    ggml_tensor* cNew = ggml_add(ctx_, ggml_mul(ctx_, fg, c), ggml_mul(ctx_, ig, gg));
    ggml_tensor* hNew = ggml_mul(ctx_, og, ggml_tanh(ctx_, cNew));
    ggml_set_output(cNew);
    ggml_set_output(hNew);
    ggml_build_forward_expand(predGraph_, cNew);
    hIn_.push_back(h);
    cIn_.push_back(c);
    hOut_.push_back(hNew);
    cOut_.push_back(cNew);
    x = hNew;
  }
  gOut_ = ggml_add(ctx_, ggml_mul_mat(ctx_, model_->jointPredW, x), model_->jointPredB);
  ggml_set_output(gOut_);
  ggml_build_forward_expand(predGraph_, gOut_);

  // Joint: ReLU(f + g) through the output layer.
  fIn_ = input(ctx_, GGML_TYPE_F32, p);
  gIn_ = input(ctx_, GGML_TYPE_F32, p);
  logitsOut_ = ggml_add(ctx_, ggml_mul_mat(ctx_, model_->jointOutW, ggml_relu(ctx_, ggml_add(ctx_, fIn_, gIn_))),
                        model_->jointOutB);
  ggml_set_output(logitsOut_);
  jointGraph_ = ggml_new_graph_custom(ctx_, kGraphSize, false);
  ggml_build_forward_expand(jointGraph_, logitsOut_);

  const auto buft = ggml_backend_get_default_buffer_type(backend_.get());
  predAlloc_ = ggml_gallocr_new(buft);
  jointAlloc_ = ggml_gallocr_new(buft);
  if (!predAlloc_ || !jointAlloc_ || !ggml_gallocr_alloc_graph(predAlloc_, predGraph_) ||
      !ggml_gallocr_alloc_graph(jointAlloc_, jointGraph_))
    throw AsrError("Speech runtime: out of memory for the decoder");
}

Decoder::~Decoder() {
  if (predAlloc_) ggml_gallocr_free(predAlloc_);
  if (jointAlloc_) ggml_gallocr_free(jointAlloc_);
  if (ctx_) ggml_free(ctx_);
}

void Decoder::predict(int token, DecoderState& state, std::vector<float>& g) {
  const std::size_t bytes = static_cast<std::size_t>(model_->hparams().predDim) * sizeof(float);
  const int32_t id = token;
  ggml_backend_tensor_set(tokenIn_, &id, 0, sizeof(id));
  for (std::size_t k = 0; k < hIn_.size(); ++k) {
    ggml_backend_tensor_set(hIn_[k], state.h[k].data(), 0, bytes);
    ggml_backend_tensor_set(cIn_[k], state.c[k].data(), 0, bytes);
  }
  if (ggml_backend_graph_compute(backend_.get(), predGraph_) != GGML_STATUS_SUCCESS)
    throw AsrError("Speech runtime: prediction network failed");
  for (std::size_t k = 0; k < hIn_.size(); ++k) {
    ggml_backend_tensor_get(hOut_[k], state.h[k].data(), 0, bytes);
    ggml_backend_tensor_get(cOut_[k], state.c[k].data(), 0, bytes);
  }
  g.resize(static_cast<std::size_t>(model_->hparams().predDim));
  ggml_backend_tensor_get(gOut_, g.data(), 0, bytes);
}

void Decoder::joint(const float* f, const std::vector<float>& g, std::vector<float>& logits) {
  const std::size_t bytes = g.size() * sizeof(float);
  ggml_backend_tensor_set(fIn_, f, 0, bytes);
  ggml_backend_tensor_set(gIn_, g.data(), 0, bytes);
  if (ggml_backend_graph_compute(backend_.get(), jointGraph_) != GGML_STATUS_SUCCESS)
    throw AsrError("Speech runtime: joint network failed");
  logits.resize(static_cast<std::size_t>(ggml_nelements(logitsOut_)));
  ggml_backend_tensor_get(logitsOut_, logits.data(), 0, logits.size() * sizeof(float));
}

std::vector<DecodedToken> Decoder::decode(const std::vector<float>& jointProjected, int frames, DecoderState& state,
                                          std::vector<DecodeStep>* steps) {
  const HParams& hp = model_->hparams();
  const int p = hp.predDim;
  const int blank = model_->file().blankId();
  const auto& durations = model_->file().durations();
  const int nDur = static_cast<int>(durations.size());
  if (state.layers() != hp.predLayers || (state.layers() > 0 && state.h[0].size() != static_cast<std::size_t>(p)))
    state = DecoderState(hp.predLayers, p);
  if (jointProjected.size() < static_cast<std::size_t>(frames) * static_cast<std::size_t>(p))
    throw AsrError("Speech runtime: encoder output shorter than its frame count");

  std::vector<DecodedToken> tokens;
  std::vector<float> g, logits;
  predict(blank, state, g);  // the start symbol is the blank, fed through the embedding
  int t = 0, symbolsHere = 0;
  while (t < frames) {
    joint(jointProjected.data() + static_cast<std::size_t>(t) * p, g, logits);
    // Ties go to the lowest index.
    const int k = static_cast<int>(std::max_element(logits.begin(), logits.begin() + blank + 1) - logits.begin());
    const auto durBegin = logits.begin() + blank + 1;
    const int j = static_cast<int>(std::max_element(durBegin, durBegin + nDur) - durBegin);
    const int delta = static_cast<int>(durations[static_cast<std::size_t>(j)]);
    if (steps) steps->push_back({t, k != blank, k, j, logits});
    if (k == blank) {
      t += std::max(delta, 1);
      symbolsHere = 0;
      continue;
    }
    // Probabilities: over the pieces and the blank, and the log-softmax over every output.
    const float top = logits[static_cast<std::size_t>(k)];
    const float all = *std::max_element(logits.begin(), logits.end());
    double sumTokens = 0, sumAll = 0;
    for (int i = 0; i < static_cast<int>(logits.size()); ++i) {
      if (i <= blank) sumTokens += std::exp(static_cast<double>(logits[static_cast<std::size_t>(i)] - top));
      sumAll += std::exp(static_cast<double>(logits[static_cast<std::size_t>(i)] - all));
    }
    DecodedToken token;
    token.id = k;
    token.frame = t;
    token.durationIndex = j;
    token.duration = delta;
    token.probability = static_cast<float>(1.0 / sumTokens);
    token.logProbability = static_cast<float>(static_cast<double>(top - all) - std::log(sumAll));
    tokens.push_back(token);
    predict(k, state, g);
    if (delta > 0) {
      t += delta;
      symbolsHere = 0;
    } else if (++symbolsHere >= hp.maxSymbolsPerFrame) {
      ++t;
      symbolsHere = 0;
    }
  }
  return tokens;
}

}  // namespace murvel::asr
