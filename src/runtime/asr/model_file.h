// Reader of the ggml Parakeet TDT model file (legacy ".bin" layout, not GGUF).
//
// Layout: u32 magic "ggml" | 15 x i32 hyper-parameters | mel filterbank | window |
// duration list | vocabulary | tensor records up to the end of the file. Every field is
// validated against the v3 limits and the file length; tensor data stay in the read-only
// mapping and are never copied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ggml.h>

namespace murvel::asr {

struct HParams {
  int32_t nVocab = 0;           // pieces without the blank
  int32_t nAudioCtx = 0;        // unused: our graphs are built per chunk
  int32_t dModel = 0;
  int32_t nHeads = 0;
  int32_t nLayers = 0;
  int32_t nMels = 0;
  int32_t ftype = 0;            // ggml file type plus 1000 x quantisation version
  int32_t nFft = 0;
  int32_t subsampling = 0;
  int32_t subsamplingChannels = 0;
  int32_t convKernel = 0;
  int32_t predDim = 0;
  int32_t predLayers = 0;
  int32_t nDurations = 0;
  int32_t maxSymbolsPerFrame = 0;
};

// One tensor record: its type as the model uses it, ggml dims and where its bytes lie.
struct TensorRecord {
  ggml_type type = GGML_TYPE_F32;
  std::array<int64_t, 4> ne{1, 1, 1, 1};
  std::size_t offset = 0;  // from the start of the file
  std::size_t bytes = 0;
};

class MappedFile;

class ModelFile {
public:
  // Maps and validates the whole file. Throws ModelFileError naming what is wrong.
  static ModelFile open(const std::filesystem::path& path);

  const HParams& hparams() const { return hparams_; }
  ggml_type weightType() const { return weightType_; }
  const std::vector<float>& filterbank() const { return filterbank_; }  // [nMels][nFft/2+1]
  const std::vector<float>& window() const { return window_; }          // empty: periodic Hann
  const std::vector<uint32_t>& durations() const { return durations_; }
  const std::vector<std::string>& vocabulary() const { return vocabulary_; }
  int32_t blankId() const { return static_cast<int32_t>(vocabulary_.size()); }
  const std::map<std::string, TensorRecord>& tensors() const { return tensors_; }
  const TensorRecord& tensor(const std::string& name) const;

  // The read-only mapping of the file (page aligned), shared by the loaded model.
  std::shared_ptr<const MappedFile> mapping() const { return mapping_; }
  const uint8_t* data() const;
  std::size_t size() const;

private:
  HParams hparams_;
  ggml_type weightType_ = GGML_TYPE_F32;
  std::vector<float> filterbank_;
  std::vector<float> window_;
  std::vector<uint32_t> durations_;
  std::vector<std::string> vocabulary_;
  std::map<std::string, TensorRecord> tensors_;
  std::shared_ptr<const MappedFile> mapping_;
};

// A read-only private mapping of a whole file.
class MappedFile {
public:
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

private:
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Name and dims of every tensor the model needs, with the type each must have.
std::map<std::string, TensorRecord> expectedTensors(const HParams& hp, ggml_type weightType);

// Time-axis length after one stride-2 stage with padding 1 and kernel 3.
inline int64_t halved(int64_t n) { return (n + 1) / 2; }

}  // namespace murvel::asr
