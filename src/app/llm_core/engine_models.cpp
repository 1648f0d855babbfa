/*
 * Maps an engine to its model file, finds that file on disk and removes it again. Lookup and
 * deletion walk the same candidate list from possibleCacheDirectories and branch on isHubFolder,
 * because hub folders keep files below snapshots while the own folder holds them directly. The
 * JSON download record links the two halves: recordDownload adds an entry after a download, and
 * deleteModelFiles removes only hub files that have one. Both do their read, change and write
 * under recordLock.
 */
#include "app/llm_core/engine_models.h"

#include <algorithm>
#include <mutex>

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

// With a known size the match must be exact: for an expected 1000 bytes, a file cut off at 999
// counts as absent. With no size, only an empty file is turned away.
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
  // The ref file holds the commit that the revision name stands for. Its line end is stripped, or
  // the folder name would not match. A revision without a ref file, such as a plain commit, leaves
  // this empty, and the loop below then lists each snapshot folder in directory order.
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
  // The error_code forms keep a missing or unreadable snapshots folder from throwing; the list
  // then ends with what was found so far. The preferred folder is skipped because it is already at
  // the front.
  for (auto it = fs::directory_iterator(repoFolder / "snapshots", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (it->path().filename() != preferred && it->is_directory(ec)) out.push_back(it->path());
  return out;
}

// Hub caches name a repository folder like "models--owner--name", while the own models folder ends
// in the bare repository name.
bool isHubFolder(const fs::path& candidate) { return candidate.filename().string().rfind("models--", 0) == 0; }

}  // namespace

ModelFolders ModelFolders::standard() {
  return {hub::defaultCacheFolder(), xdg::home() / ".cache" / "huggingface" / "hub",
          xdg::cacheHome() / "Murvel" / "models", xdg::dataHome() / "Murvel" / "downloaded-models.json",
          xdg::dataHome() / "Murvel" / "model-pins.json"};
}

namespace {

// The record is read and rewritten whole; one process writes it, from two threads.
std::mutex& recordLock() {
  static std::mutex m;
  return m;
}

struct Download {
  std::string cache, repository, commit, file;
  bool operator==(const Download&) const = default;
};

// Takes no lock itself, so callers must hold recordLock. A missing file and a damaged one both
// give an empty list; one bad entry discards the entries read before it too.
std::vector<Download> readRecord(const fs::path& file) {
  std::vector<Download> out;
  try {
    auto text = readFile(file, 16u * 1024u * 1024u);
    if (!text) return out;
    auto doc = json::parse(*text);
    for (const auto& e : json::asArray(json::asObject(doc, "record").at("downloads"), "downloads"))
      out.push_back({json::requiredField<std::string>(e, "cache"), json::requiredField<std::string>(e, "repository"),
                     json::requiredField<std::string>(e, "commit"), json::requiredField<std::string>(e, "file")});
  } catch (const std::exception&) {
    // An unreadable record names nothing: nothing in the hub cache is deleted.
    out.clear();
  }
  return out;
}

// Can throw, and both callers swallow that. The atomic write means a reader finds either the old
// record or the new one, not half of one.
void writeRecord(const fs::path& file, const std::vector<Download>& downloads) {
  json::Json list = json::Json::array();
  for (const auto& d : downloads)
    list.push_back({{"cache", d.cache}, {"repository", d.repository}, {"commit", d.commit}, {"file", d.file}});
  xdg::ensureFolder(file.parent_path());
  writeFileAtomically(file, json::dump(json::Json{{"downloads", list}}), 0600);
}

// Brings different spellings of one cache root to the same string, so "/a/./hub" and "/a/b/../hub"
// both become "/a/hub". Symbolic links are not resolved. Recording and deletion must both use this
// key, or their entries would not match.
std::string cacheKey(const fs::path& root) { return fs::absolute(root).lexically_normal().string(); }

}  // namespace

void recordDownload(const EngineModel& model, const ModelFolders& folders, const fs::path& cacheRoot,
                    const std::string& commit) {
  if (folders.downloadRecord.empty() || !hub::isValidRevision(commit)) return;
  std::lock_guard lock(recordLock());
  auto downloads = readRecord(folders.downloadRecord);
  Download d{cacheKey(cacheRoot), model.repository, commit, model.file};
  // Downloading the same snapshot again adds no second entry and skips the write.
  if (std::find(downloads.begin(), downloads.end(), d) != downloads.end()) return;
  downloads.push_back(std::move(d));
  try {
    writeRecord(folders.downloadRecord, downloads);
  } catch (const std::exception&) {
  }
}

std::vector<EngineModel> parseEngineModels(std::string_view jsonText) {
  auto doc = json::parse(jsonText);
  std::vector<EngineModel> out;
  for (const auto& e : json::asArray(json::asObject(doc, "table").at("engines"), "engines")) {
    auto id = fromRawValue<LocalLLMEngineID>(json::asString(e.at("engine"), "engine"));
    // One unknown engine rejects the whole table instead of being skipped.
    if (!id || !isMLX(*id)) throw json::DecodeError("unknown engine in the model table");
    EngineModel m{*id, json::asString(e.at("repository"), "repository"), json::asString(e.at("revision"), "revision"),
                  json::asString(e.at("file"), "file"), std::nullopt};
    if (auto* size = json::find(e, "size")) m.size = static_cast<std::uint64_t>(json::asInt(*size, "size"));
    // These three strings become parts of file paths later on, for reading and for deletion, so
    // they are checked before an entry is accepted.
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
  // Both settings often name the same folder; comparing normalized paths keeps it from being
  // searched twice.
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

// Finds the model by the same test as cachedModelFile but returns the candidate folder itself,
// which for a hub cache is the repository folder and not the snapshot.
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
  // Held until the record is rewritten, so an entry added by recordDownload on another thread
  // cannot be lost between the read and the write.
  std::unique_lock lock(recordLock());
  auto downloads = folders.downloadRecord.empty() ? std::vector<Download>{} : readRecord(folders.downloadRecord);
  const std::size_t recorded = downloads.size();
  for (const auto& candidate : possibleCacheDirectories(model, folders)) {
    if (isHubFolder(candidate)) {
      // Only the snapshots this application downloaded; those of other tools stay.
      hub::HubCache cache(candidate.parent_path());
      // The predicate deletes as it matches. The commit is not compared with the model's revision,
      // so recorded files from earlier commits go as well, while entries for another cache,
      // repository or file are kept.
      std::erase_if(downloads, [&](const Download& d) {
        if (d.cache != cacheKey(cache.root()) || d.repository != model.repository || d.file != model.file) return false;
        cache.removeSnapshotFile(model.repository, d.commit, model.file);
        return true;
      });
    } else {
      fs::remove(candidate / model.file, ec);
      // Empty folders of ours up to the models folder.
      for (fs::path dir = (candidate / model.file).parent_path(); isInside(folders.ownModels, dir);
           dir = dir.parent_path()) {
        // The climb ends at the first folder that still has contents or cannot be read. For
        // owner/name/x.gguf it removes name, then owner unless a second model lies there.
        if (!fs::is_empty(dir, ec) || ec) break;
        fs::remove(dir, ec);
      }
    }
  }
  // Entries are only ever erased above, so an equal count means an unchanged record and no write.
  if (downloads.size() != recorded) {
    try {
      writeRecord(folders.downloadRecord, downloads);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace murvel::llmcore
