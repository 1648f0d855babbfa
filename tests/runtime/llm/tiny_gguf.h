// Writes small random-weight GGUF chat models for tests and benchmarks: a Qwen3-style
// model with a byte-level BPE vocabulary and a ChatML template, or a Gemma3-style
// model with a SentencePiece vocabulary and Gemma's turn template. The vocabularies
// are trained on a few sentences at write time and hold the special tokens the
// templates need; the weights are seeded random numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <ggml.h>

namespace murvel::testing {

enum class TinyFlavour { qwen3, gemma3 };

struct TinyModelShape {
  TinyFlavour flavour = TinyFlavour::qwen3;
  int embedding = 64;
  int layers = 2;
  int heads = 4;
  int kvHeads = 2;
  int headDim = 16;
  int feedForward = 128;
  int contextLength = 4096;
  int merges = 120;        // trained vocabulary entries on top of bytes and characters
  std::vector<std::string> extraCorpus;  // more training text for the vocabulary
  int vocabularySize = 0;  // > 0: filled up with unreachable tokens to this size
  std::uint32_t seed = 1;
  ggml_type matrixType = GGML_TYPE_F32;  // quantised types need rows of whole blocks
  ggml_type embeddingType = GGML_TYPE_F32;
};

// The shape of Qwen3-1.7B in Q4_K_M-like types (matrices Q4_K, embeddings Q6_K).
TinyModelShape qwen3_1_7bShape();

// Writes the model to `file` (replacing it). Throws std::runtime_error on failure.
void writeTinyModel(const std::filesystem::path& file, const TinyModelShape& shape);

}  // namespace murvel::testing
