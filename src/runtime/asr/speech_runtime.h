// What the speech engine calls: model source settings, the model folder's completeness,
// download and load, load from a folder.
//
// The model folder "parakeet-tdt-0.6b-v3" sits in a models root and holds one runtime model
// file (the Q8_0 weights unless the configuration says otherwise). It is complete when that
// file is present and passes the full validation of the reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/asr/model.h"

namespace murvel::asr {

inline constexpr const char* kModelFolderName = "parakeet-tdt-0.6b-v3";
inline constexpr const char* kDefaultRepository = "ggml-org/parakeet-GGUF";
inline constexpr const char* kDefaultHubAddress = "https://huggingface.co";
// This runtime's own folder name, for a models root of its own ("<data folder>/<this>/Models").
inline constexpr const char* kRuntimeFolderName = "ParakeetGGML";

enum class WeightType { q8_0, f16, q4_0 };

struct ModelConfig {
  WeightType weights = WeightType::q8_0;
};

// "ggml-parakeet-tdt-0.6b-v3-q8_0.bin" and its f16 / q4_0 siblings.
std::string modelFileName(WeightType weights);
// Every file the model folder must hold for `config`: the one list the completeness test uses.
std::vector<std::string> requiredFiles(const ModelConfig& config = {});

// The published size and SHA-256 (lower-case hex) of one model file.
struct FilePin {
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const FilePin&) const = default;
};

// Process-wide settings for later downloads. Overrides are keyed by repository name, as the
// configuration writes them: repoOverrides maps the default repository to the one used
// instead; revisionOverrides maps a repository to the commit to fetch; filePins maps a
// model file's path in the repository to its published size and digest.
struct ModelRegistry {
  std::string baseUrl = kDefaultHubAddress;
  std::map<std::string, std::string> repoOverrides;
  std::map<std::string, std::string> revisionOverrides;
  std::map<std::string, FilePin> filePins;
};

void setModelRegistry(ModelRegistry registry);
ModelRegistry modelRegistry();

// While offline (the default), the runtime makes no network request: a download fails at once.
void setOffline(bool offline);
bool isOffline();

// The model folder belonging to a path inside a models root: the sibling named kModelFolderName.
std::filesystem::path modelFolderFor(const std::filesystem::path& pathInRoot);

// Whether the model folder beside `pathInRoot` (e.g. "<root>/parakeet-v3") holds every
// required file, each a valid model file. Never throws.
bool isModelComplete(const std::filesystem::path& pathInRoot, const ModelConfig& config = {});
// The same test applied to a model folder itself.
bool isModelFolderComplete(const std::filesystem::path& modelFolder, const ModelConfig& config = {});

// One download job for the hub client.
struct DownloadRequest {
  std::string baseUrl;
  std::string repository;
  std::string revision;
  std::vector<std::string> files;           // paths inside the repository
  std::filesystem::path destinationFolder;  // each file ends up as destinationFolder / its name
  // The pin of every file: the downloader refuses a file whose listing or content differs.
  std::map<std::string, FilePin> pins;
};

// Implemented by the hub client. `download` fetches every file of the request (a regular
// file or a link into the hub cache at the destination) only once it matches its pin, and
// puts nothing partial or unverified at the destination; it reports the fraction done from
// 0 to 1 on any thread, and throws on failure.
class ModelDownloader {
public:
  virtual ~ModelDownloader() = default;
  virtual void download(const DownloadRequest& request, const std::function<void(double)>& progress) = 0;
  // Where the downloaded bytes are stored when that is not the destination folder itself
  // (a shared cache the destination links into), for free-space checks.
  virtual std::optional<std::filesystem::path> storageFolder() const { return std::nullopt; }
};

// Loads the model file of `config` from a model folder. Throws ModelFileError when it is
// missing, damaged or of the wrong kind, AsrError for other failures.
std::shared_ptr<Model> loadModels(const std::filesystem::path& modelFolder, const ModelConfig& config = {});

// Downloads what is missing into the model folder beside `pathInRoot` through `downloader`,
// using the registry's address, repository and revision, then loads the models.
// Progress fractions run from 0 to 1 and never fall. Throws DownloadError when offline, when
// no revision or no file pin is configured, when repository or revision are not plain names ("owner/name", no
// path tricks), or when the download fails or leaves the folder incomplete; the downloader's
// own exceptions pass through unchanged.
std::shared_ptr<Model> downloadAndLoad(const std::filesystem::path& pathInRoot, ModelDownloader& downloader,
                                       const ModelConfig& config = {},
                                       const std::function<void(double)>& progress = {});

}  // namespace murvel::asr
