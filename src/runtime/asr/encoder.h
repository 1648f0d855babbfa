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

private:
  std::vector<float> subsampleSlices(const Features& features, int first, int count, int64_t frames);

  std::shared_ptr<const Model> model_;
  CpuBackend& backend_;
  int sliceFrames_;
  bool contiguousAttention_ = true;
  ggml_gallocr_t allocator_ = nullptr;
  ggml_gallocr_t subAllocator_ = nullptr;
};

// Encoder frames that `melFrames` feature frames give: three stride-2 stages.
inline int encoderFrames(int melFrames) { return static_cast<int>(halved(halved(halved(melFrames)))); }

}  // namespace murvel::asr
