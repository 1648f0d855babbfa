#include "runtime/asr/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "runtime/asr/asr_error.h"

namespace murvel::asr {

namespace {

constexpr float kLayerNormEps = 1e-5f;
constexpr std::size_t kGraphSize = 8192;

// The padded lengths of the attention on the fast kernel.
struct AttentionShape {
  int64_t keys = 0;             // frames rounded up to a multiple of kKeyMultiple
  int64_t positions = 0;        // relative distances, enough for every key of every query, in fours
  ggml_tensor* mask = nullptr;  // [keys, T]: 0 for the real keys, -inf for the padding
};

constexpr int64_t kKeyMultiple = 16;

int64_t roundUp(int64_t n, int64_t multiple) { return (n + multiple - 1) / multiple * multiple; }

AttentionShape attentionShape(int64_t t) {
  AttentionShape s;
  s.keys = roundUp(t, kKeyMultiple);
  s.positions = roundUp(t + s.keys - 1, 4);
  return s;
}

struct Builder {
  ggml_context* ctx;
  const Model& m;
  bool contiguousAttention = true;

  ggml_tensor* layerNorm(ggml_tensor* x, ggml_tensor* w, ggml_tensor* b) const {
    return ggml_add(ctx, ggml_mul(ctx, ggml_norm(ctx, x, kLayerNormEps), w), b);
  }

  // Half-step macaron feed-forward: x + 1/2 W2 SiLU(W1 LN(x)).
  ggml_tensor* feedForward(ggml_tensor* x, ggml_tensor* nw, ggml_tensor* nb, ggml_tensor* w1, ggml_tensor* w2) const {
    ggml_tensor* h = layerNorm(x, nw, nb);
    h = ggml_silu(ctx, ggml_mul_mat(ctx, w1, h));
    h = ggml_mul_mat(ctx, w2, h);
    return ggml_add(ctx, x, ggml_scale(ctx, h, 0.5f));
  }

  // Relative-position self-attention (Transformer-XL style with per-head biases u and v).
  // `g` holds the padded lengths of the fast path and its key mask (null: the exact path).
  ggml_tensor* attention(ggml_tensor* x, ggml_tensor* pe, const LayerWeights& w, int64_t t,
                         const AttentionShape* g = nullptr) const {
    const int64_t d = m.hparams().dModel, heads = m.hparams().nHeads, dh = d / heads;
    const int64_t positions = g ? g->positions : 2 * t - 1;
    // The fast kernel also wants row counts in fours and sums in eights (sixteens with
    // AVX-512): keys and values get zero frames up to `g->keys` (the projections have no
    // biases, so zero input frames give zero keys and values), masked in the softmax.
    const int64_t keys = g ? g->keys : t;
    ggml_tensor* u = layerNorm(x, w.attNormW, w.attNormB);
    ggml_tensor* padded = g ? ggml_pad(ctx, u, 0, static_cast<int>(keys - t), 0, 0) : u;  // [d, keys]
    ggml_tensor *q, *k, *v;
    if (w.wqkv) {
      // One product for all three projections; each is a view of its third of a row.
      ggml_tensor* qkv = ggml_mul_mat(ctx, w.wqkv, padded);  // [3d, keys]
      auto third = [&](int64_t i, int64_t frames) {
        return ggml_view_3d(ctx, qkv, dh, heads, frames, static_cast<size_t>(dh) * sizeof(float), qkv->nb[1],
                            static_cast<size_t>(i * d) * sizeof(float));
      };
      q = third(0, t);
      k = third(1, keys);
      v = third(2, keys);
    } else {
      q = ggml_reshape_3d(ctx, ggml_mul_mat(ctx, w.wq, u), dh, heads, t);
      k = ggml_reshape_3d(ctx, ggml_mul_mat(ctx, w.wk, padded), dh, heads, keys);
      v = ggml_reshape_3d(ctx, ggml_mul_mat(ctx, w.wv, padded), dh, heads, keys);
    }
    ggml_tensor* p = ggml_reshape_3d(ctx, ggml_mul_mat(ctx, w.wpos, pe), dh, heads, positions);

    ggml_tensor *qu, *qv;  // [dh, T, H]
    if (contiguousAttention || g) {
      // Adding the biases to the head-major view writes q + u and q + v contiguous, one of
      // the conditions of ggml's fast F32 matrix kernel; the keys and positions may stay views.
      ggml_tensor* qh = ggml_permute(ctx, q, 0, 2, 1, 3);
      qu = ggml_add(ctx, qh, ggml_reshape_3d(ctx, w.biasU, dh, 1, heads));
      qv = ggml_add(ctx, qh, ggml_reshape_3d(ctx, w.biasV, dh, 1, heads));
    } else {
      qu = ggml_permute(ctx, ggml_add(ctx, q, w.biasU), 0, 2, 1, 3);
      qv = ggml_permute(ctx, ggml_add(ctx, q, w.biasV), 0, 2, 1, 3);
    }
    ggml_tensor* kh = ggml_permute(ctx, k, 0, 2, 1, 3);  // [dh, keys, H]
    ggml_tensor* ph = ggml_permute(ctx, p, 0, 2, 1, 3);  // [dh, positions, H]
    ggml_tensor* content = ggml_mul_mat(ctx, kh, qu);    // [keys, T_q, H]
    ggml_tensor* position = ggml_mul_mat(ctx, ph, qv);   // [positions, T_q, H]
    // Position column w holds distance T-1-w; key k of query q needs distance q-k, i.e.
    // w = T-1-q+k. Reading each row with a stride of one less than its length does the shift.
    ggml_tensor* shifted =
        ggml_view_3d(ctx, position, keys, t, heads, static_cast<size_t>(positions - 1) * sizeof(float), position->nb[2],
                     static_cast<size_t>(t - 1) * sizeof(float));
    ggml_tensor* scores = ggml_add(ctx, content, shifted);
    ggml_tensor* probs =
        ggml_soft_max_ext(ctx, scores, g ? g->mask : nullptr, 1.0f / std::sqrt(static_cast<float>(dh)), 0.0f);
    ggml_tensor* vt = ggml_cont(ctx, ggml_permute(ctx, v, 1, 2, 0, 3));          // [keys, dh, H]
    ggml_tensor* o = ggml_mul_mat(ctx, vt, probs);                               // [dh, T_q, H]
    o = ggml_cont(ctx, ggml_permute(ctx, o, 0, 2, 1, 3));                        // [dh, H, T]
    o = ggml_mul_mat(ctx, w.wout, ggml_reshape_2d(ctx, o, d, t));
    return ggml_add(ctx, x, o);
  }

  // Pointwise conv, GLU, depthwise conv over time, batch norm, SiLU, pointwise conv.
  ggml_tensor* convModule(ggml_tensor* x, const LayerWeights& w, int64_t t) const {
    const int64_t d = m.hparams().dModel, kernel = m.hparams().convKernel;
    ggml_tensor* u = layerNorm(x, w.convNormW, w.convNormB);
    ggml_tensor* g = ggml_mul_mat(ctx, w.pw1, u);  // [2d, T]
    // The halves are read in place and the padding reads the transposed view: each copy
    // saved is one wait of all threads on each other less, with the same numbers.
    ggml_tensor* value = ggml_view_2d(ctx, g, d, t, g->nb[1], 0);
    ggml_tensor* gate = ggml_view_2d(ctx, g, d, t, g->nb[1], static_cast<size_t>(d) * sizeof(float));
    ggml_tensor* z = ggml_mul(ctx, value, ggml_sigmoid(ctx, gate));
    const int half = static_cast<int>((kernel - 1) / 2);
    ggml_tensor* zt = ggml_pad_ext(ctx, ggml_transpose(ctx, z), half, half, 0, 0, 0, 0, 0, 0);  // [T + K - 1, d]
    ggml_tensor* y = ggml_ssm_conv(ctx, ggml_reshape_3d(ctx, zt, t + kernel - 1, d, 1), w.dw);  // [d, T, 1]
    y = ggml_reshape_2d(ctx, y, d, t);
    // Batch norm with the running statistics, as the model was converted: no epsilon.
    y = ggml_sub(ctx, y, w.bnMean);
    y = w.bnScale ? ggml_mul(ctx, y, w.bnScale) : ggml_mul(ctx, ggml_div(ctx, y, ggml_sqrt(ctx, w.bnVar)), w.bnW);
    y = ggml_add(ctx, y, w.bnB);
    y = ggml_mul_mat(ctx, w.pw2, ggml_silu(ctx, y));
    return ggml_add(ctx, x, y);
  }

  // Three stride-2 conv stages (time and frequency), flattened channel-major per frame.
  ggml_tensor* subsample(ggml_tensor* mel) const {
    ggml_tensor* y = ggml_conv_2d(ctx, m.conv0W, mel, 2, 2, 1, 1, 1, 1);
    y = ggml_relu(ctx, ggml_add(ctx, y, m.conv0B));
    y = ggml_add(ctx, ggml_conv_2d_dw_direct(ctx, m.conv2W, y, 2, 2, 1, 1, 1, 1), m.conv2B);
    y = ggml_relu(ctx, ggml_add(ctx, ggml_conv_2d(ctx, m.conv3W, y, 1, 1, 0, 0, 1, 1), m.conv3B));
    y = ggml_add(ctx, ggml_conv_2d_dw_direct(ctx, m.conv5W, y, 2, 2, 1, 1, 1, 1), m.conv5B);
    y = ggml_relu(ctx, ggml_add(ctx, ggml_conv_2d(ctx, m.conv6W, y, 1, 1, 0, 0, 1, 1), m.conv6B));
    // y: [F', T', C] -> [F', C, T'] -> one C*F' vector per frame.
    const int64_t f = y->ne[0], t = y->ne[1], c = y->ne[2];
    y = ggml_cont(ctx, ggml_permute(ctx, y, 0, 2, 1, 3));
    y = ggml_reshape_2d(ctx, y, f * c, t);
    return ggml_add(ctx, ggml_mul_mat(ctx, m.preOutW, y), m.preOutB);
  }
};

// Sinusoidal embeddings of the distances T-1, T-2, ... (`rows` of them), sin and cos
// interleaved.
std::vector<float> positionEmbeddings(int64_t t, int64_t rows, int64_t d) {
  std::vector<float> pe(static_cast<std::size_t>(rows * d));
  std::vector<float> omega(static_cast<std::size_t>(d / 2));
  for (int64_t j = 0; j < d / 2; ++j)
    omega[static_cast<std::size_t>(j)] =
        std::exp(-2.0f * static_cast<float>(j) * std::log(10000.0f) / static_cast<float>(d));
  for (int64_t w = 0; w < rows; ++w) {
    const auto r = static_cast<float>(t - 1 - w);
    for (int64_t j = 0; j < d / 2; ++j) {
      const float a = r * omega[static_cast<std::size_t>(j)];
      pe[static_cast<std::size_t>(w * d + 2 * j)] = std::sin(a);
      pe[static_cast<std::size_t>(w * d + 2 * j + 1)] = std::cos(a);
    }
  }
  return pe;
}

void copyOut(ggml_tensor* t, std::vector<float>& out) {
  out.resize(static_cast<std::size_t>(ggml_nelements(t)));
  ggml_backend_tensor_get(t, out.data(), 0, out.size() * sizeof(float));
}

}  // namespace

Encoder::Encoder(std::shared_ptr<const Model> model, CpuBackend& backend, int sliceFrames)
    : model_(std::move(model)), backend_(backend), sliceFrames_(std::max(1, sliceFrames)) {
  allocator_ = ggml_gallocr_new(ggml_backend_get_default_buffer_type(backend_.get()));
  subAllocator_ = ggml_gallocr_new(ggml_backend_get_default_buffer_type(backend_.get()));
  if (!allocator_ || !subAllocator_) throw AsrError("Speech runtime: cannot create the graph allocator");
}

Encoder::~Encoder() {
  if (allocator_) ggml_gallocr_free(allocator_);
  if (subAllocator_) ggml_gallocr_free(subAllocator_);
}

namespace {

struct GraphContext {
  explicit GraphContext(std::size_t nodes) {
    ggml_init_params params{ggml_tensor_overhead() * nodes + ggml_graph_overhead_custom(nodes, false), nullptr, true};
    ctx = ggml_init(params);
    if (!ctx) throw AsrError("Speech runtime: out of memory for an encoder graph");
  }
  ~GraphContext() { ggml_free(ctx); }
  GraphContext(const GraphContext&) = delete;
  GraphContext& operator=(const GraphContext&) = delete;
  ggml_context* ctx;
};

// Encoder frames of context on each side of a subsampling slice: the conv stack reaches
// 7 feature frames (under one encoder frame) either way, so two make every kept frame exact.
constexpr int kSliceContext = 2;

}  // namespace

std::vector<float> Encoder::subsampleSlices(const Features& features, int first, int count, int64_t t) {
  const HParams& hp = model_->hparams();
  const int64_t d = hp.dModel;
  std::vector<float> out(static_cast<std::size_t>(t * d));
  for (int64_t begin = 0; begin < t; begin += sliceFrames_) {
    const int64_t end = std::min<int64_t>(t, begin + sliceFrames_);
    const int64_t a = std::max<int64_t>(0, begin - kSliceContext);
    const int64_t b = std::min<int64_t>(t, end + kSliceContext);
    const int melBegin = static_cast<int>(8 * a);
    const int melCount = static_cast<int>(std::min<int64_t>(count, 8 * b)) - melBegin;

    GraphContext g(64);
    ggml_tensor* mel = ggml_new_tensor_2d(g.ctx, GGML_TYPE_F32, hp.nMels, melCount);
    ggml_set_input(mel);
    ggml_tensor* sub = Builder{g.ctx, *model_, contiguousAttention_}.subsample(mel);
    ggml_set_output(sub);
    ggml_cgraph* graph = ggml_new_graph_custom(g.ctx, 64, false);
    ggml_build_forward_expand(graph, sub);
    if (!ggml_gallocr_alloc_graph(subAllocator_, graph))
      throw AsrError("Speech runtime: out of memory for the encoder");
    ggml_backend_tensor_set(mel, features.data.data() + static_cast<std::size_t>(first + melBegin) * hp.nMels, 0,
                            ggml_nbytes(mel));
    if (ggml_backend_graph_compute(backend_.get(), graph) != GGML_STATUS_SUCCESS)
      throw AsrError("Speech runtime: encoder computation failed");
    ggml_backend_tensor_get(sub, out.data() + static_cast<std::size_t>(begin * d),
                            static_cast<std::size_t>((begin - a) * d) * sizeof(float),
                            static_cast<std::size_t>((end - begin) * d) * sizeof(float));
  }
  // The blocks' graph is built and its position table computed on this thread first.
  backend_.pause();
  return out;
}

EncoderOutput Encoder::encode(const Features& features, int first, int count, bool keepSubsampled) {
  const HParams& hp = model_->hparams();
  if (count <= 0 || first < 0 || first + count > features.nFrames || features.nMels != hp.nMels)
    throw AsrError("Speech runtime: feature range out of bounds");
  const int64_t t = encoderFrames(count);
  const int64_t d = hp.dModel;

  // The conv front end runs in slices of bounded size: its first stage works at 1/2 of the
  // feature rate with C channels and would otherwise need the most memory of all.
  std::vector<float> subsampled = subsampleSlices(features, first, count, t);

  GraphContext g(kGraphSize);
  ggml_context* ctx = g.ctx;
  Builder b{ctx, *model_, contiguousAttention_};
  ggml_tensor* input = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, d, t);
  ggml_set_input(input);
  std::optional<AttentionShape> shape;
  if (fastAttention_) {
    shape = attentionShape(t);
    shape->mask = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, shape->keys, t);
    ggml_set_input(shape->mask);
  }
  const int64_t positions = shape ? shape->positions : 2 * t - 1;
  ggml_tensor* pe = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, d, positions);
  ggml_set_input(pe);
  ggml_tensor* x = input;
  for (const LayerWeights& w : model_->layers) {
    x = b.feedForward(x, w.ff1NormW, w.ff1NormB, w.ff1W1, w.ff1W2);
    x = b.attention(x, pe, w, t, shape ? &*shape : nullptr);
    x = b.convModule(x, w, t);
    x = b.feedForward(x, w.ff2NormW, w.ff2NormB, w.ff2W1, w.ff2W2);
    x = b.layerNorm(x, w.outNormW, w.outNormB);
  }
  ggml_set_output(x);
  ggml_tensor* joint = ggml_add(ctx, ggml_mul_mat(ctx, model_->jointEncW, x), model_->jointEncB);
  ggml_set_output(joint);

  ggml_cgraph* graph = ggml_new_graph_custom(ctx, kGraphSize, false);
  ggml_build_forward_expand(graph, x);
  ggml_build_forward_expand(graph, joint);
  if (!ggml_gallocr_alloc_graph(allocator_, graph)) throw AsrError("Speech runtime: out of memory for the encoder");
  computedNodes_ = 0;
  for (int i = 0; i < ggml_graph_n_nodes(graph); ++i) {
    const ggml_op op = ggml_graph_node(graph, i)->op;
    if (op != GGML_OP_NONE && op != GGML_OP_VIEW && op != GGML_OP_RESHAPE && op != GGML_OP_PERMUTE &&
        op != GGML_OP_TRANSPOSE)
      ++computedNodes_;
  }

  ggml_backend_tensor_set(input, subsampled.data(), 0, ggml_nbytes(input));
  const auto pos = positionEmbeddings(t, positions, d);
  if (pe->buffer) ggml_backend_tensor_set(pe, pos.data(), 0, ggml_nbytes(pe));
  if (shape && shape->mask->buffer) {
    std::vector<float> mask(static_cast<std::size_t>(shape->keys * t), 0.0f);
    for (int64_t q = 0; q < t; ++q)
      std::fill(mask.begin() + q * shape->keys + t, mask.begin() + (q + 1) * shape->keys,
                -std::numeric_limits<float>::infinity());
    ggml_backend_tensor_set(shape->mask, mask.data(), 0, ggml_nbytes(shape->mask));
  }
  if (ggml_backend_graph_compute(backend_.get(), graph) != GGML_STATUS_SUCCESS)
    throw AsrError("Speech runtime: encoder computation failed");
  backend_.pause();

  EncoderOutput out;
  out.nFrames = static_cast<int>(t);
  if (keepSubsampled) out.subsampled = std::move(subsampled);
  copyOut(x, out.encoded);
  copyOut(joint, out.jointProjected);
  return out;
}

}  // namespace murvel::asr
