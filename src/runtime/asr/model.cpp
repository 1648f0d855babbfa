/*
 * Turns a model file into named ggml tensors that the encoder reads in place. Loading wraps the
 * file's mapping in one host buffer, creates a tensor header per record, and then looks up the
 * weights by name, so a missing one stops the load. A last step builds rearranged copies of some
 * weights in a second context and buffer. Where such a copy is absent its pointer is null, and the
 * encoder takes the stored weights instead. The stored tensors point into the mapping, so they are
 * valid only as long as the model object.
 */
#include "runtime/asr/model.h"

#include <cmath>
#include <cstring>

#include <ggml-alloc.h>

#include "runtime/asr/asr_error.h"
#include "runtime/asr/cpu_backend.h"

namespace murvel::asr {

std::shared_ptr<Model> Model::load(const std::filesystem::path& path) {
  ensureBackendsLoaded();
  // Owned from the start, so a throw further down runs the destructor, which frees whichever
  // contexts and buffers exist by then.
  std::shared_ptr<Model> m(new Model());
  m->file_ = ModelFile::open(path);
  const auto& records = m->file_.tensors();
  // The final `true` is no_alloc: the context has room for tensor headers only, one per record and
  // a few spare, while the data stays in the mapping.
  ggml_init_params params{ggml_tensor_overhead() * (records.size() + 8), nullptr, true};
  m->ctx_ = ggml_init(params);
  if (!m->ctx_) throw AsrError("Speech runtime: out of memory for the model's tensor table");
  // The whole mapping becomes one host buffer; each tensor points at its bytes in the file.
  auto* base = const_cast<uint8_t*>(m->file_.data());
  // ggml does not take ownership of this memory, so freeing the buffer leaves the mapping alone.
  // The const_cast only satisfies the signature; these tensors must not be written.
  m->buffer_ = ggml_backend_cpu_buffer_from_ptr(base, m->file_.size());
  if (!m->buffer_) throw AsrError("Speech runtime: cannot wrap the model mapping");
  for (const auto& [name, rec] : records) {
    ggml_tensor* t = ggml_new_tensor_4d(m->ctx_, rec.type, rec.ne[0], rec.ne[1], rec.ne[2], rec.ne[3]);
    ggml_set_name(t, name.c_str());
    // Only records the address and the buffer in the header; no weight bytes are copied.
    if (ggml_backend_tensor_alloc(m->buffer_, t, base + rec.offset) != GGML_STATUS_SUCCESS)
      throw AsrError("Speech runtime: cannot place tensor " + name);
  }

  const std::string pre = "encoder.pre_encode.";
  m->conv0W = m->tensor(pre + "conv.0.weight");
  m->conv0B = m->tensor(pre + "conv.0.bias");
  m->conv2W = m->tensor(pre + "conv.2.weight");
  m->conv2B = m->tensor(pre + "conv.2.bias");
  m->conv3W = m->tensor(pre + "conv.3.weight");
  m->conv3B = m->tensor(pre + "conv.3.bias");
  m->conv5W = m->tensor(pre + "conv.5.weight");
  m->conv5B = m->tensor(pre + "conv.5.bias");
  m->conv6W = m->tensor(pre + "conv.6.weight");
  m->conv6B = m->tensor(pre + "conv.6.bias");
  m->preOutW = m->tensor(pre + "out.weight");
  m->preOutB = m->tensor(pre + "out.bias");
  for (int i = 0; i < m->hparams().nLayers; ++i) {
    const std::string l = "encoder.layers." + std::to_string(i) + ".";
    auto t = [&](const std::string& n) { return m->tensor(l + n); };
    // The braces null every pointer, so wqkv and bnScale stay null unless deriveWeights() sets
    // them.
    LayerWeights w{};
    w.ff1NormW = t("norm_feed_forward1.weight");
    w.ff1NormB = t("norm_feed_forward1.bias");
    w.ff1W1 = t("feed_forward1.linear1.weight");
    w.ff1W2 = t("feed_forward1.linear2.weight");
    w.attNormW = t("norm_self_att.weight");
    w.attNormB = t("norm_self_att.bias");
    w.wq = t("self_attn.linear_q.weight");
    w.wk = t("self_attn.linear_k.weight");
    w.wv = t("self_attn.linear_v.weight");
    w.wout = t("self_attn.linear_out.weight");
    w.wpos = t("self_attn.linear_pos.weight");
    w.biasU = t("self_attn.pos_bias_u");
    w.biasV = t("self_attn.pos_bias_v");
    w.convNormW = t("norm_conv.weight");
    w.convNormB = t("norm_conv.bias");
    w.pw1 = t("conv.pointwise_conv1.weight");
    w.dw = t("conv.depthwise_conv.weight");
    w.bnMean = t("conv.batch_norm.running_mean");
    w.bnVar = t("conv.batch_norm.running_var");
    w.bnW = t("conv.batch_norm.weight");
    w.bnB = t("conv.batch_norm.bias");
    w.pw2 = t("conv.pointwise_conv2.weight");
    w.ff2NormW = t("norm_feed_forward2.weight");
    w.ff2NormB = t("norm_feed_forward2.bias");
    w.ff2W1 = t("feed_forward2.linear1.weight");
    w.ff2W2 = t("feed_forward2.linear2.weight");
    w.outNormW = t("norm_out.weight");
    w.outNormB = t("norm_out.bias");
    m->layers.push_back(w);
  }
  const std::string dec = "decoder.prediction.";
  m->embed = m->tensor(dec + "embed.weight");
  for (int k = 0; k < m->hparams().predLayers; ++k) {
    const std::string s = std::to_string(k);
    m->lstm.push_back({m->tensor(dec + "dec_rnn.lstm.weight_ih_l" + s), m->tensor(dec + "dec_rnn.lstm.weight_hh_l" + s),
                       m->tensor(dec + "dec_rnn.lstm.bias_h_l" + s)});
  }
  m->jointPredW = m->tensor("joint.pred.weight");
  m->jointPredB = m->tensor("joint.pred.bias");
  m->jointEncW = m->tensor("joint.enc.weight");
  m->jointEncB = m->tensor("joint.enc.bias");
  m->jointOutW = m->tensor("joint.joint_net.2.weight");
  m->jointOutB = m->tensor("joint.joint_net.2.bias");
  // Has to come last, since it walks the filled layers and reads their weights.
  m->deriveWeights();
  return m;
}

namespace {

// Equal type, shape and contiguity mean equal byte sizes, so whole rows can be joined with memcpy,
// quantised types included.
bool sameShape(const ggml_tensor* a, const ggml_tensor* b) {
  return a->type == b->type && ggml_are_same_shape(a, b) && ggml_is_contiguous(a) && ggml_is_contiguous(b);
}

// Valid only for F32 tensors; the caller checks the type beforehand.
const float* floats(const ggml_tensor* t) { return static_cast<const float*>(t->data); }

}  // namespace

// The mapping is read-only, so what the encoder computes faster from rearranged weights
// lives in a buffer of its own (for the large model about 80 MB, the fused projections).
void Model::deriveWeights() {
  const std::size_t perLayer = 2;
  ggml_init_params params{ggml_tensor_overhead() * (layers.size() * perLayer + 1), nullptr, true};
  derivedCtx_ = ggml_init(params);
  if (!derivedCtx_) throw AsrError("Speech runtime: out of memory for the model's tensor table");
  for (LayerWeights& w : layers) {
    // Stacking along ne[1] puts the three results side by side in each output row. With 1024x1024
    // projections the fused weight is 1024x3072, and a row holds q at 0-1023, k at 1024-2047 and v
    // at 2048-3071.
    if (sameShape(w.wq, w.wk) && sameShape(w.wq, w.wv))
      w.wqkv = ggml_new_tensor_2d(derivedCtx_, w.wq->type, w.wq->ne[0], 3 * w.wq->ne[1]);
    // Folding the whole norm into the convolution's weights and a bias would save two
    // more nodes, but adds the mean back in after the sum, which costs the precision the
    // reference outputs ask for.
    if (w.bnVar->type == GGML_TYPE_F32 && w.bnW->type == GGML_TYPE_F32 && ggml_are_same_shape(w.bnVar, w.bnW))
      w.bnScale = ggml_new_tensor_1d(derivedCtx_, GGML_TYPE_F32, w.bnVar->ne[0]);
  }
  derivedBuffer_ = ggml_backend_alloc_ctx_tensors_from_buft(derivedCtx_, ggml_backend_cpu_buffer_type());
  if (!derivedBuffer_) {
    // Nothing to derive, or no memory for it: the encoder uses the weights as stored.
    for (LayerWeights& w : layers) w.wqkv = w.bnScale = nullptr;
    // The headers stay in derivedCtx_ without data, which is why the pointers had to be cleared.
    return;
  }
  // A second pass, because the tensors have no data pointers until the allocation above.
  for (LayerWeights& w : layers) {
    if (w.wqkv) {
      auto* out = static_cast<char*>(w.wqkv->data);
      // The order q, k, v must match the thirds that the encoder's attention views.
      const std::size_t part = ggml_nbytes(w.wq);
      std::memcpy(out, w.wq->data, part);
      std::memcpy(out + part, w.wk->data, part);
      std::memcpy(out + 2 * part, w.wv->data, part);
    }
    if (w.bnScale) {
      auto* scale = static_cast<float*>(w.bnScale->data);
      // Weight over standard deviation, worked out in double and rounded once: weight 3 and
      // variance 4 give 1.5. One multiplication in the graph then replaces a square root, a
      // division and a multiplication.
      for (int64_t c = 0; c < w.bnScale->ne[0]; ++c)
        scale[c] = static_cast<float>(static_cast<double>(floats(w.bnW)[c]) / std::sqrt(static_cast<double>(floats(w.bnVar)[c])));
    }
  }
}

// Members are destroyed after this body, so file_ still holds the mapping while buffer_ is freed.
Model::~Model() {
  if (derivedBuffer_) ggml_backend_buffer_free(derivedBuffer_);
  if (derivedCtx_) ggml_free(derivedCtx_);
  if (buffer_) ggml_backend_buffer_free(buffer_);
  if (ctx_) ggml_free(ctx_);
}

// Searches the stored tensors only, not the derived ones, and turns a null result into an
// exception so that callers need no check.
ggml_tensor* Model::tensor(const std::string& name) {
  ggml_tensor* t = ggml_get_tensor(ctx_, name.c_str());
  if (!t) throw ModelFileError("Speech model file: missing tensor " + name);
  return t;
}

MelSettings Model::melSettings() const {
  // Positional, so the order must follow the fields of MelSettings. An empty window makes
  // computeFeatures build a Hann window.
  return {hparams().nFft, hparams().nMels, file_.window(), file_.filterbank()};
}

}  // namespace murvel::asr
