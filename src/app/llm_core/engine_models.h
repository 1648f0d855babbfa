// Which GGUF file stands for each downloadable engine (a compiled-in configuration
// table), where such files lie on disk, and their removal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace/engine_catalogue.h"

namespace murvel::llmcore {

struct EngineModel {
  LocalLLMEngineID engine;
  std::string repository;  // hub repository of the GGUF files
  std::string revision;
  std::string file;                   // path of the model file inside the repository
  std::optional<std::uint64_t> size;  // expected size in bytes, when known
};

struct ModelFolders {
  std::filesystem::path hubCache;      // the hub cache in use ($HF_HUB_CACHE, ...)
  std::filesystem::path homeHubCache;  // ~/.cache/huggingface/hub, where other tools put models
  std::filesystem::path ownModels;     // $XDG_CACHE_HOME/Murvel/models: files placed by hand
  // The snapshots this application downloaded into the hub cache: $XDG_DATA_HOME/Murvel/
  // "downloaded-models.json". Deleting a model removes only these.
  std::filesystem::path downloadRecord;
  // Commit, size and sha256 of each engine file as first loaded, and the copies checked
  // against them: $XDG_DATA_HOME/Murvel/"model-pins.json" (see model_pins.h).
  std::filesystem::path pinRecord;
  static ModelFolders standard();
};

// The table's entry for a downloadable engine; nothing for the other two.
std::optional<EngineModel> engineModel(LocalLLMEngineID engine);
const std::vector<EngineModel>& engineModels();
// Reads a table in the compiled-in format; throws json::DecodeError.
std::vector<EngineModel> parseEngineModels(std::string_view jsonText);

// The candidate folders, in search order: the hub cache's repository folder, the one
// in the home hub cache when that is another folder, and <ownModels>/<owner>/<name>.
std::vector<std::filesystem::path> possibleCacheDirectories(const EngineModel& model, const ModelFolders& folders);
// The model file in the first candidate that holds it: for a hub folder the file in a
// snapshot (the revision's own first), for the own folder the file itself; present
// means a regular file (links followed) of the expected size (any size above 0 when the
// size is not known).
std::optional<std::filesystem::path> cachedModelFile(const EngineModel& model, const ModelFolders& folders);
std::optional<std::filesystem::path> cachedModelDirectory(const EngineModel& model, const ModelFolders& folders);

// Notes that this application downloaded the model into snapshot `commit` of the hub
// cache at `cacheRoot`. Failures are skipped (the model then stays on deletion).
void recordDownload(const EngineModel& model, const ModelFolders& folders, const std::filesystem::path& cacheRoot,
                    const std::string& commit);

// Removes the model file from the snapshots this application downloaded (the record
// above) and from the own models folder: in the hub cache only those snapshot entries and
// each blob no other entry links to; other tools' snapshots, the repository folder,
// other files and partial downloads stay. Failures are skipped.
void deleteModelFiles(const EngineModel& model, const ModelFolders& folders);

}  // namespace murvel::llmcore
