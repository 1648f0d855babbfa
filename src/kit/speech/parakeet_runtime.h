// The speech engine's runtime on this platform: our own Parakeet inference on ggml
// (runtime/asr), with downloads through the model-hub client.
#pragma once

#include <memory>
#include <mutex>

#include "kit/speech/speech_runtime.h"
#include "runtime/asr/speech_runtime.h"

namespace quorvin {

class ParakeetRuntime final : public SpeechRuntime {
public:
  // `downloader` fetches model files; without one every download fails with a clear error.
  explicit ParakeetRuntime(std::shared_ptr<murvel::asr::ModelDownloader> downloader = nullptr, int threads = 0);

  void setOffline(bool offline) override;
  void applyRegistry(const HuggingFaceMirror& registry) override;
  bool isComplete(const std::filesystem::path& path) override;
  RecogniserPtr downloadAndLoad(const std::filesystem::path& path, const ProgressCallback& progress) override;
  RecogniserPtr loadFromFolder(const std::filesystem::path& modelFolder) override;
  std::filesystem::path downloadStorage(const std::filesystem::path& path) override;

  // The file names a complete model folder holds.
  static std::vector<std::string> requiredFiles();

private:
  RecogniserPtr recogniserFor(std::shared_ptr<murvel::asr::Model> model, const std::filesystem::path& folder);

  std::shared_ptr<murvel::asr::ModelDownloader> downloader_;
  int threads_;
  std::mutex mutex_;
  HuggingFaceMirror registry_ = HuggingFaceMirror::pinned();
};

}  // namespace quorvin
