/*
 * Finds, checks, fetches and loads the speech model for a given folder. downloadAndLoad is the
 * full path: it parses each required file, requests only those that fail, checks the folder again
 * and then loads the model. The source comes from a process-wide registry behind a mutex, and an
 * atomic flag can forbid downloads; set both before the call that needs them. A model already
 * complete on disk loads without consulting either.
 */
#include "runtime/asr/speech_runtime.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>
#include <string_view>

#include "runtime/asr/asr_error.h"

namespace murvel::asr {

namespace {

std::mutex registryMutex;
// A function-local static is built on first use, so the registry is ready even for calls made
// during static initialisation. Callers must hold registryMutex.
ModelRegistry& registryStorage() {
  static ModelRegistry registry;
  return registry;
}
// Starts as true: nothing is downloaded until setOffline(false) is called.
std::atomic<bool> offlineFlag{true};

// Parses the header and all tensor records, then drops the mapping. This catches truncated files
// and wrong shapes, but does not look at the weight values. Any exception, a missing file
// included, counts as not valid.
bool isValidModelFile(const std::filesystem::path& file) {
  try {
    ModelFile::open(file);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A missing key and an empty value look the same to the caller, which treats both as not set.
std::string lookup(const std::map<std::string, std::string>& m, const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// Names that go into the hub address and the cache's folder names: letters, digits, ".", "_", "-".
bool isSafeName(std::string_view part) {
  // "." and ".." pass the character test but would change the folder a path leads to, so they are
  // refused by name. The cast is needed because isalnum is undefined for negative char values.
  return !part.empty() && part != "." && part != ".." && std::all_of(part.begin(), part.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

// Accepts exactly one slash: in "a/b/c" the second part is "b/c", which isSafeName refuses.
bool isSafeRepository(std::string_view repo) {
  const auto slash = repo.find('/');
  return slash != std::string_view::npos && isSafeName(repo.substr(0, slash)) && isSafeName(repo.substr(slash + 1));
}

}  // namespace

// q8_0 leaves the switch and shares the final return, which also covers a value outside the enum.
std::string modelFileName(WeightType weights) {
  switch (weights) {
    case WeightType::f16: return "ggml-parakeet-tdt-0.6b-v3-f16.bin";
    case WeightType::q4_0: return "ggml-parakeet-tdt-0.6b-v3-q4_0.bin";
    case WeightType::q8_0: break;
  }
  return "ggml-parakeet-tdt-0.6b-v3-q8_0.bin";
}

std::vector<std::string> requiredFiles(const ModelConfig& config) { return {modelFileName(config.weights)}; }

void setModelRegistry(ModelRegistry registry) {
  std::lock_guard lock(registryMutex);
  registryStorage() = std::move(registry);
}

// Returns a copy made under the lock, so the caller's registry does not change when another thread
// sets a new one.
ModelRegistry modelRegistry() {
  std::lock_guard lock(registryMutex);
  return registryStorage();
}

void setOffline(bool offline) { offlineFlag = offline; }
bool isOffline() { return offlineFlag; }

// The last component is replaced, not extended: "root/parakeet-v3" gives kModelFolderName inside
// "root".
std::filesystem::path modelFolderFor(const std::filesystem::path& pathInRoot) {
  std::filesystem::path p = pathInRoot;
  while (!p.empty() && !p.has_filename()) p = p.parent_path();  // "root/parakeet-v3/" names the same folder
  return p.parent_path() / kModelFolderName;
}

bool isModelFolderComplete(const std::filesystem::path& folder, const ModelConfig& config) {
  const auto files = requiredFiles(config);
  return std::all_of(files.begin(), files.end(), [&](const std::string& name) { return isValidModelFile(folder / name); });
}

bool isModelComplete(const std::filesystem::path& pathInRoot, const ModelConfig& config) {
  return isModelFolderComplete(modelFolderFor(pathInRoot), config);
}

std::shared_ptr<Model> loadModels(const std::filesystem::path& folder, const ModelConfig& config) {
  return Model::load(folder / modelFileName(config.weights));
}

std::shared_ptr<Model> downloadAndLoad(const std::filesystem::path& pathInRoot, ModelDownloader& downloader,
                                       const ModelConfig& config, const std::function<void(double)>& progress) {
  const std::filesystem::path folder = modelFolderFor(pathInRoot);
  double reported = 0.0;
  std::mutex progressMutex;
  // Keeps progress from going backwards: after 0.4, a report of 0.3 passes on 0.4 again.
  // Non-finite fractions are dropped. The callback runs under progressMutex, so calls from several
  // threads arrive one at a time.
  auto report = [&](double fraction) {
    if (!progress || !std::isfinite(fraction)) return;
    std::lock_guard lock(progressMutex);
    reported = std::max(reported, std::clamp(fraction, 0.0, 1.0));
    progress(reported);
  };

  std::vector<std::string> missing;
  for (const std::string& name : requiredFiles(config))
    if (!isValidModelFile(folder / name)) missing.push_back(name);
  if (!missing.empty()) {
    if (isOffline()) throw DownloadError("Speech runtime: downloads are switched off");
    // Works on a snapshot, so repository, revision and pins come from the same registry even if it
    // is replaced meanwhile.
    const ModelRegistry registry = modelRegistry();
    DownloadRequest request;
    request.baseUrl = registry.baseUrl.empty() ? kDefaultHubAddress : registry.baseUrl;
    request.repository = lookup(registry.repoOverrides, kDefaultRepository);
    if (request.repository.empty()) request.repository = kDefaultRepository;
    // The revision is looked up under the chosen repository first, then under the default one, so
    // an override that only moves the repository keeps the default's pin. With neither, the
    // download is refused.
    request.revision = lookup(registry.revisionOverrides, request.repository);
    if (request.revision.empty()) request.revision = lookup(registry.revisionOverrides, kDefaultRepository);
    if (request.revision.empty())
      throw DownloadError("Speech runtime: no revision pinned for " + request.repository);
    if (!isSafeRepository(request.repository) || !isSafeName(request.revision))
      throw DownloadError("Speech runtime: the configured repository or revision is not a plain name");
    request.files = missing;
    for (const std::string& name : missing) {
      const auto pin = registry.filePins.find(name);
      // A SHA-256 digest is 32 bytes, hence 64 hex digits. One file without a full pin stops the
      // request before any folder is made.
      if (pin == registry.filePins.end() || pin->second.size == 0 || pin->second.sha256.size() != 64)
        throw DownloadError("Speech runtime: no size and checksum pinned for " + name);
      request.pins[name] = pin->second;
    }
    request.destinationFolder = folder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw DownloadError("Speech runtime: cannot create the model folder: " + ec.message());
    report(0.0);
    downloader.download(request, report);
    // Checks all required files again, not just the fetched ones, before anything is loaded.
    if (!isModelFolderComplete(folder, config))
      throw DownloadError("Speech runtime: the downloaded model is incomplete or damaged");
  }
  auto model = loadModels(folder, config);
  // Reported only after loading succeeds, so a failed load does not send this final 1.0.
  report(1.0);
  return model;
}

}  // namespace murvel::asr
