#include "app/engine/llm_core/engine_models.h"

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/xdg.h"
#include "runtime/hub/hub_cache.h"

namespace murvel {
std::optional<std::string_view> llmEngineResource(std::string_view relativePath);
}

namespace murvel::llmcore {

namespace fs = std::filesystem;

namespace {

bool holds(const fs::path& file, const EngineModel& m) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;  // follows the snapshot's links
  auto size = fs::file_size(file, ec);
  if (ec) return false;
  return m.size ? size == *m.size : size > 0;
}

// Snapshot folders of a hub repository folder: the revision's own first.
std::vector<fs::path> snapshots(const fs::path& repoFolder, const std::string& revision) {
  std::vector<fs::path> out;
  std::error_code ec;
  std::string preferred;
  try {
    if (auto ref = readFile(repoFolder / "refs" / revision, 4096)) {
      preferred = *ref;
      while (!preferred.empty() && (preferred.back() == '\n' || preferred.back() == '\r')) preferred.pop_back();
      if (hub::isValidRevision(preferred) && fs::is_directory(repoFolder / "snapshots" / preferred, ec))
        out.push_back(repoFolder / "snapshots" / preferred);
    }
  } catch (const FileError&) {
  }
  for (auto it = fs::directory_iterator(repoFolder / "snapshots", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (it->path().filename() != preferred && it->is_directory(ec)) out.push_back(it->path());
  return out;
}

bool isHubFolder(const fs::path& candidate) { return candidate.filename().string().rfind("models--", 0) == 0; }

}  // namespace

ModelFolders ModelFolders::standard() {
  return {hub::defaultCacheFolder(), xdg::home() / ".cache" / "huggingface" / "hub",
          xdg::cacheHome() / "Murvel" / "models"};
}

std::vector<EngineModel> parseEngineModels(std::string_view jsonText) {
  auto doc = json::parse(jsonText);
  std::vector<EngineModel> out;
  for (const auto& e : json::asArray(json::asObject(doc, "table").at("engines"), "engines")) {
    auto id = fromRawValue<LocalLLMEngineID>(json::asString(e.at("engine"), "engine"));
    if (!id || !isMLX(*id)) throw json::DecodeError("unknown engine in the model table");
    EngineModel m{*id, json::asString(e.at("repository"), "repository"), json::asString(e.at("revision"), "revision"),
                  json::asString(e.at("file"), "file"), std::nullopt};
    if (auto* size = json::find(e, "size")) m.size = static_cast<std::uint64_t>(json::asInt(*size, "size"));
    if (!hub::isValidRepositoryId(m.repository) || !hub::isValidRevision(m.revision) ||
        !hub::isSafeRelativePath(m.file))
      throw json::DecodeError("malformed entry in the model table");
    out.push_back(std::move(m));
  }
  return out;
}

const std::vector<EngineModel>& engineModels() {
  static const std::vector<EngineModel> table = parseEngineModels(*llmEngineResource("engines.json"));
  return table;
}

std::optional<EngineModel> engineModel(LocalLLMEngineID engine) {
  for (const auto& m : engineModels())
    if (m.engine == engine) return m;
  return std::nullopt;
}

std::vector<fs::path> possibleCacheDirectories(const EngineModel& model, const ModelFolders& folders) {
  hub::HubCache shared(folders.hubCache), home(folders.homeHubCache);
  std::vector<fs::path> out{shared.repositoryFolder(model.repository)};
  fs::path second = home.repositoryFolder(model.repository);
  if (second.lexically_normal() != out.front().lexically_normal()) out.push_back(second);
  out.push_back(folders.ownModels / fs::path(model.repository));
  return out;
}

std::optional<fs::path> cachedModelFile(const EngineModel& model, const ModelFolders& folders) {
  for (const auto& candidate : possibleCacheDirectories(model, folders)) {
    if (isHubFolder(candidate)) {
      for (const auto& snap : snapshots(candidate, model.revision))
        if (holds(snap / model.file, model)) return snap / model.file;
    } else if (holds(candidate / model.file, model)) {
      return candidate / model.file;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> cachedModelDirectory(const EngineModel& model, const ModelFolders& folders) {
  for (const auto& candidate : possibleCacheDirectories(model, folders)) {
    if (isHubFolder(candidate)) {
      for (const auto& snap : snapshots(candidate, model.revision))
        if (holds(snap / model.file, model)) return candidate;
    } else if (holds(candidate / model.file, model)) {
      return candidate;
    }
  }
  return std::nullopt;
}

void deleteModelFiles(const EngineModel& model, const ModelFolders& folders) {
  std::error_code ec;
  for (const auto& candidate : possibleCacheDirectories(model, folders)) {
    if (isHubFolder(candidate)) {
      hub::HubCache cache(candidate.parent_path());
      for (const auto& snap : snapshots(candidate, model.revision))
        cache.removeSnapshotFile(model.repository, snap.filename().string(), model.file);
    } else {
      fs::remove(candidate / model.file, ec);
      // Empty folders of ours up to the models folder.
      for (fs::path dir = (candidate / model.file).parent_path(); isInside(folders.ownModels, dir);
           dir = dir.parent_path()) {
        if (!fs::is_empty(dir, ec) || ec) break;
        fs::remove(dir, ec);
      }
    }
  }
}

}  // namespace murvel::llmcore
