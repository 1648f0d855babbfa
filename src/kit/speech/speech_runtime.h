// What the speech engine needs of a speech-recognition runtime. The engine owns none of
// the model work itself: loading, downloading and recognition sit behind this contract,
// so the engine's rules can be tested with a fake runtime.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/foundation/speech_pack_source.h"

namespace quorvin {

// A fresh decoder state for one transcription; nothing carries over between calls.
struct DecoderState {
  int layers = 0;
};

// A loaded model. Thread-safe: several transcriptions may run at once, each with its
// own decoder state. `cleanup` gives the model's memory back; a transcription already
// running keeps what it needs until it ends.
class SpeechRecogniser {
public:
  virtual ~SpeechRecogniser() = default;
  virtual int decoderLayerCount() = 0;
  // 16 kHz mono samples; `language` is a two-letter hint the model may ignore.
  virtual std::string transcribe(const std::vector<float>& samples, DecoderState& state,
                                 const std::optional<std::string>& language) = 0;
  virtual void cleanup() = 0;
};

using RecogniserPtr = std::shared_ptr<SpeechRecogniser>;
using ProgressCallback = std::function<void(double fraction)>;

// The process-wide runtime: offline switch, model registry, completeness test, download
// and load. Every operation may be called from any thread.
class SpeechRuntime {
public:
  virtual ~SpeechRuntime() = default;

  virtual void setOffline(bool offline) = 0;
  virtual void applyRegistry(const HuggingFaceMirror& registry) = 0;
  // `path` is a place inside a models root ("<root>/parakeet-v3"); true when the model
  // folder "parakeet-tdt-0.6b-v3" beside it holds every file the model needs.
  virtual bool isComplete(const std::filesystem::path& path) = 0;
  // Downloads what is missing into the model folder beside `path`, then loads it.
  virtual RecogniserPtr downloadAndLoad(const std::filesystem::path& path, const ProgressCallback& progress) = 0;
  virtual RecogniserPtr loadFromFolder(const std::filesystem::path& modelFolder) = 0;
  // The folder a download for `path` stores its bytes in: `path` itself unless the
  // runtime keeps them elsewhere (a shared cache).
  virtual std::filesystem::path downloadStorage(const std::filesystem::path& path) { return path; }
};

}  // namespace quorvin
