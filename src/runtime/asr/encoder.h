// The FastConformer encoder as one ggml graph per stretch of features.
#pragma once

#include <memory>
#include <vector>

#include <ggml-alloc.h>

#include "runtime/asr/cpu_backend.h"
#include "runtime/asr/mel.h"
#include "runtime/asr/model.h"

namespace murvel::asr {

struct EncoderOutput {
  int nFrames = 0;                   // encoder frames, 80 ms each
  std::vector<float> subsampled;     // [nFrames][dModel], input of the first block (kept on request)
  std::vector<float> encoded;        // [nFrames][dModel]
  std::vector<float> jointProjected; // [nFrames][predDim]: the joint's encoder half, W_je * enc + b_je
};

// Runs the encoder; not thread-safe (one graph allocator per instance).
class Encoder {
public:
  // `sliceFrames`: encoder frames per slice of the conv front end (bounds its memory).
  Encoder(std::shared_ptr<const Model> model, CpuBackend& backend, int sliceFrames = 128);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Encodes mel frames [first, first + count) of `features` in one graph.
  EncoderOutput encode(const Features& features, int first, int count, bool keepSubsampled = false);

  // Off, the attention products read strided operands (only to measure what it gives).
  void setContiguousAttention(bool on) { contiguousAttention_ = on; }
  // On, the attention products take ggml's fast F32 kernel on padded keys: other rounding,
  // within the reference's tolerances. Off, the numbers are the reference's own, bit for bit
  // on its CPU variant, which quantised weights need to reproduce its tokens.
  void setFastAttention(bool on) { fastAttention_ = on; }
  // Nodes of the last blocks' graph that compute (each one a wait of all threads on each other).
  int computedNodes() const { return computedNodes_; }

private:
  std::vector<float> subsampleSlices(const Features& features, int first, int count, int64_t frames);

  std::shared_ptr<const Model> model_;
  CpuBackend& backend_;
  int sliceFrames_;
  bool contiguousAttention_ = true;
  bool fastAttention_ = true;
  int computedNodes_ = 0;
  ggml_gallocr_t allocator_ = nullptr;
  ggml_gallocr_t subAllocator_ = nullptr;
};

// Encoder frames that `melFrames` feature frames give: three stride-2 stages.
inline int encoderFrames(int melFrames) { return static_cast<int>(halved(halved(halved(melFrames)))); }

}  // namespace murvel::asr
