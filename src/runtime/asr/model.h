// A loaded Parakeet TDT model: the validated file and ggml tensors over its mapping.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ggml-backend.h>
#include <ggml.h>

#include "runtime/asr/mel.h"
#include "runtime/asr/model_file.h"

namespace murvel::asr {

struct LayerWeights {
  ggml_tensor *ff1NormW, *ff1NormB, *ff1W1, *ff1W2;
  ggml_tensor *attNormW, *attNormB, *wq, *wk, *wv, *wout, *wpos, *biasU, *biasV;
  ggml_tensor *convNormW, *convNormB, *pw1, *dw, *bnMean, *bnVar, *bnW, *bnB, *pw2;
  ggml_tensor *ff2NormW, *ff2NormB, *ff2W1, *ff2W2;
  ggml_tensor *outNormW, *outNormB;
  // Derived once at load: the query, key and value projections as one matrix (null
  // where their types or shapes differ), and the batch norm's scale gamma / sqrt(var).
  ggml_tensor* wqkv = nullptr;
  ggml_tensor* bnScale = nullptr;
};

struct LstmWeights {
  ggml_tensor *wih, *whh, *bias;
};

class Model {
public:
  // Validates and maps the file; the weights are used in place, never copied.
  // Throws ModelFileError or AsrError.
  static std::shared_ptr<Model> load(const std::filesystem::path& file);
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  const ModelFile& file() const { return file_; }
  const HParams& hparams() const { return file_.hparams(); }
  MelSettings melSettings() const;

  ggml_tensor *conv0W, *conv0B, *conv2W, *conv2B, *conv3W, *conv3B, *conv5W, *conv5B, *conv6W, *conv6B;
  ggml_tensor *preOutW, *preOutB;
  std::vector<LayerWeights> layers;
  ggml_tensor* embed;
  std::vector<LstmWeights> lstm;
  ggml_tensor *jointPredW, *jointPredB, *jointEncW, *jointEncB, *jointOutW, *jointOutB;

private:
  Model() = default;
  ggml_tensor* tensor(const std::string& name);
  void deriveWeights();

  ModelFile file_;
  ggml_context* ctx_ = nullptr;
  ggml_backend_buffer_t buffer_ = nullptr;
  ggml_context* derivedCtx_ = nullptr;
  ggml_backend_buffer_t derivedBuffer_ = nullptr;
};

}  // namespace murvel::asr
