// The speech recogniser: 16 kHz mono samples to text with per-token times.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/thread_budget.h"
#include "runtime/asr/chunking.h"
#include "runtime/asr/cpu_backend.h"
#include "runtime/asr/decoder.h"
#include "runtime/asr/model.h"

namespace murvel::asr {

struct RecognizerConfig {
  // 0: each call takes the CPUs that are free when it starts (at most cores - 2); a fixed
  // count otherwise.
  int threads = 0;
  cpus::ThreadBudget* budget = nullptr;  // nullptr: the process's
  ChunkSettings chunks;
  // All on in use; a bench turns each off to measure what it gives.
  bool pauseBetweenGraphs = true;
  bool contiguousAttention = true;
  // Off: the reference's exact numbers (see Encoder::setFastAttention).
  bool fastAttention = true;
  // The ggml CPU variant to run on; null: the one ggml chose for this CPU.
  ggml_backend_dev_t device = nullptr;
};

struct TranscriptToken {
  int id = 0;
  std::string piece;
  int frame = 0;           // encoder frame, 80 ms units
  int duration = 0;        // frames the token covers
  double start = 0;        // seconds; punctuation takes the end of the word before it
  double end = 0;
  float probability = 0;
  bool wordStart = false;
};

struct Transcript {
  std::string text;
  std::vector<TranscriptToken> tokens;
  double audioSeconds = 0;
  int threads = 0;  // the call computed with this many
};

class Recognizer {
public:
  explicit Recognizer(RecognizerConfig config = {});
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Binds loaded models; throws AsrError when the CPU back end cannot start.
  void initialize(std::shared_ptr<const Model> model);
  bool isInitialized() const;

  // LSTM layers of the prediction network; 0 before initialisation.
  int decoderLayerCount() const;
  // A zeroed decoder state for this model.
  DecoderState makeDecoderState() const;

  // Transcribes 16 kHz mono samples in [-1, 1], starting from `state` (pass a fresh one for
  // an independent call; it holds the final state afterwards). Values beyond +-1 are clipped.
  // `language` is accepted for the interface's sake: Parakeet v3 finds the language itself.
  // Fewer than 320 samples give an empty transcript. Throws AsrError for non-finite samples
  // or when not initialised. Calls on one recogniser run one after the other.
  Transcript transcribe(std::span<const float> samples, DecoderState& state,
                        const std::optional<std::string>& language = std::nullopt);

  // The same from a fresh decoder state.
  Transcript transcribe(std::span<const float> samples, const std::optional<std::string>& language = std::nullopt);

  // Frees the models and working memory; waits for a running transcription.
  void cleanup();

  // A fixed count; 0: chosen per call again.
  void setThreads(int threads);

private:
  struct Session;
  RecognizerConfig config_;
  mutable std::mutex mutex_;
  std::unique_ptr<Session> session_;
};

}  // namespace murvel::asr
