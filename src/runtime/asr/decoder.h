// LSTM prediction network, joint network and greedy TDT decoding.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <ggml-alloc.h>

#include "runtime/asr/cpu_backend.h"
#include "runtime/asr/model.h"

namespace murvel::asr {

// The prediction network's memory: h and c of every LSTM layer. A fresh state is all zeros.
struct DecoderState {
  explicit DecoderState(int layers = 0, int width = 0)
      : h(static_cast<std::size_t>(layers), std::vector<float>(static_cast<std::size_t>(width), 0.0f)),
        c(h) {}
  int layers() const { return static_cast<int>(h.size()); }
  std::vector<std::vector<float>> h;
  std::vector<std::vector<float>> c;
};

// One emitted token. Frames are 80 ms encoder frames.
struct DecodedToken {
  int id = 0;
  int frame = 0;
  int durationIndex = 0;
  int duration = 0;         // in frames
  float probability = 0;    // softmax over the pieces and the blank
  float logProbability = 0; // log-softmax over all joint outputs
};

// One joint evaluation, kept only when asked for (tests and diagnostics).
struct DecodeStep {
  int frame = 0;
  bool emitted = false;
  int token = 0;
  int durationIndex = 0;
  std::vector<float> logits;  // raw joint outputs: pieces, blank, durations
};

class Decoder {
public:
  Decoder(std::shared_ptr<const Model> model, CpuBackend& backend);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Greedy TDT over `frames` encoder frames of the joint's encoder half
  // ([frames][predDim]). Starts from `state` (zeros for a fresh one) and leaves the final state in it.
  std::vector<DecodedToken> decode(const std::vector<float>& jointProjected, int frames, DecoderState& state,
                                   std::vector<DecodeStep>* steps = nullptr);

private:
  void predict(int token, DecoderState& state, std::vector<float>& g);
  void joint(const float* f, const std::vector<float>& g, std::vector<float>& logits);

  std::shared_ptr<const Model> model_;
  CpuBackend& backend_;
  ggml_context* ctx_ = nullptr;
  ggml_gallocr_t predAlloc_ = nullptr;
  ggml_gallocr_t jointAlloc_ = nullptr;
  ggml_cgraph* predGraph_ = nullptr;
  ggml_cgraph* jointGraph_ = nullptr;
  ggml_tensor* tokenIn_ = nullptr;
  std::vector<ggml_tensor*> hIn_, cIn_, hOut_, cOut_;
  ggml_tensor* gOut_ = nullptr;
  ggml_tensor* fIn_ = nullptr;
  ggml_tensor* gIn_ = nullptr;
  ggml_tensor* logitsOut_ = nullptr;
};

}  // namespace murvel::asr
