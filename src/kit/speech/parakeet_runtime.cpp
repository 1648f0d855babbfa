#include "kit/speech/parakeet_runtime.h"

#include <atomic>
#include <stdexcept>

#include "runtime/asr/asr_error.h"
#include "runtime/asr/cpu_backend.h"
#include "runtime/asr/recognizer.h"

namespace quorvin {

namespace fs = std::filesystem;

namespace {

class NoDownloader final : public murvel::asr::ModelDownloader {
public:
  void download(const murvel::asr::DownloadRequest&, const std::function<void(double)>&) override {
    throw murvel::asr::DownloadError("no model-hub client in this process");
  }
};

// One loaded model. A release frees the model as soon as no transcription uses it; a
// transcription that arrives after a release reads the folder again rather than fail.
class Recogniser final : public SpeechRecogniser {
public:
  Recogniser(std::shared_ptr<murvel::asr::Model> model, fs::path folder, int threads)
      : folder_(std::move(folder)), threads_(threads) {
    inner_ = make(std::move(model));
  }

  int decoderLayerCount() override { return current()->decoderLayerCount(); }

  // The engine's state only names the layer count; the runtime's own state for this
  // model starts zeroed for every call.
  std::string transcribe(const std::vector<float>& samples, DecoderState&,
                         const std::optional<std::string>& language) override {
    auto r = current();
    murvel::asr::DecoderState fresh = r->makeDecoderState();
    return r->transcribe(samples, fresh, language).text;
  }

  void cleanup() override {
    std::shared_ptr<murvel::asr::Recognizer> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped = std::move(inner_);
    }
    // The last holder frees the weights: now, or when a running transcription ends.
    if (dropped && dropped.use_count() == 1) dropped->cleanup();
  }

private:
  std::shared_ptr<murvel::asr::Recognizer> make(std::shared_ptr<murvel::asr::Model> model) {
    murvel::asr::RecognizerConfig config;
    if (threads_ > 0) config.threads = threads_;
    auto r = std::make_shared<murvel::asr::Recognizer>(config);
    r->initialize(std::move(model));
    return r;
  }

  std::shared_ptr<murvel::asr::Recognizer> current() {
    std::lock_guard lock(mutex_);
    if (!inner_) inner_ = make(murvel::asr::loadModels(folder_));
    return inner_;
  }

  std::mutex mutex_;
  std::shared_ptr<murvel::asr::Recognizer> inner_;
  const fs::path folder_;
  const int threads_;
};

}  // namespace

ParakeetRuntime::ParakeetRuntime(std::shared_ptr<murvel::asr::ModelDownloader> downloader, int threads)
    : downloader_(downloader ? std::move(downloader) : std::make_shared<NoDownloader>()), threads_(threads) {}

void ParakeetRuntime::setOffline(bool offline) { murvel::asr::setOffline(offline); }

void ParakeetRuntime::applyRegistry(const HuggingFaceMirror& registry) {
  {
    std::lock_guard lock(mutex_);
    registry_ = registry;
  }
  murvel::asr::ModelRegistry r;
  r.baseUrl = registry.baseURL;
  r.repoOverrides = {registry.repoOverrides.begin(), registry.repoOverrides.end()};
  r.revisionOverrides = {registry.revisionOverrides.begin(), registry.revisionOverrides.end()};
  for (const auto& [file, pin] : registry.filePins) r.filePins[file] = {pin.size, pin.sha256};
  // The kit configures its pinned repository by name; the runtime fetches that one.
  if (HuggingFaceMirror::parakeetRepo() != murvel::asr::kDefaultRepository &&
      !r.repoOverrides.count(murvel::asr::kDefaultRepository))
    r.repoOverrides[murvel::asr::kDefaultRepository] = HuggingFaceMirror::parakeetRepo();
  murvel::asr::setModelRegistry(std::move(r));
}

bool ParakeetRuntime::isComplete(const fs::path& path) { return murvel::asr::isModelComplete(path); }

RecogniserPtr ParakeetRuntime::downloadAndLoad(const fs::path& path, const ProgressCallback& progress) {
  if (!murvel::asr::isModelComplete(path)) {
    // A placeholder or missing pin fails loudly here; the hub is never asked for a branch.
    std::lock_guard lock(mutex_);
    registry_.requireRevision(HuggingFaceMirror::parakeetRepo());
    for (const auto& file : requiredFiles()) registry_.requireFilePin(file);
  }
  auto model = murvel::asr::downloadAndLoad(path, *downloader_, {}, progress);
  return recogniserFor(std::move(model), murvel::asr::modelFolderFor(path));
}

fs::path ParakeetRuntime::downloadStorage(const fs::path& path) { return downloader_->storageFolder().value_or(path); }

RecogniserPtr ParakeetRuntime::loadFromFolder(const fs::path& folder) {
  return recogniserFor(murvel::asr::loadModels(folder), folder);
}

RecogniserPtr ParakeetRuntime::recogniserFor(std::shared_ptr<murvel::asr::Model> model, const fs::path& folder) {
  return std::make_shared<Recogniser>(std::move(model), folder, threads_);
}

std::vector<std::string> ParakeetRuntime::requiredFiles() { return murvel::asr::requiredFiles(); }

}  // namespace quorvin
