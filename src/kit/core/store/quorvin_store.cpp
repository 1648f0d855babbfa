#include "kit/core/store/quorvin_store.h"

#include <algorithm>

#include "base/atomic_file.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/store/keyboard_copies.h"
#include "kit/core/store/store_files.h"

namespace quorvin {

namespace fs = std::filesystem;
namespace mj = murvel::json;
using kitjson::Json;

namespace {

constexpr auto kSevenDays = std::chrono::seconds(604800);

std::optional<Json> parseObject(const std::string& bytes) {
  try {
    Json j = kitjson::decode(bytes);
    if (j.is_object()) return j;
  } catch (const mj::DecodeError&) {
  }
  return std::nullopt;
}

std::set<std::string> stringSet(const Json& obj, const char* key) {
  std::set<std::string> out;
  if (auto list = kitjson::tolerantStrings(obj, key)) out.insert(list->begin(), list->end());
  return out;
}

std::optional<std::string> stringID(const Json& e) {
  if (!e.is_object()) return std::nullopt;
  auto it = e.find("id");
  if (it == e.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Whether one element of an array decodes as the type its key holds.
bool decodesAs(const std::string& key, const Json& e, TimePoint now) {
  try {
    if (key == "dictations") Dictation::fromJson(e, now);
    else if (key == "words") Word::fromJson(e);
    else if (key == "profiles") Profile::fromJson(e);
    else Snippet::fromJson(e);
    return true;
  } catch (const mj::DecodeError&) {
    return false;
  }
}

const std::vector<std::string>& elementKeys() {
  static const std::vector<std::string> keys = {"dictations", "words", "profiles", "snippets"};
  return keys;
}

// Splits the array under each element key into the elements that decode (left in the
// object) and those that do not (returned per key).
std::map<std::string, std::vector<Json>> splitUndecodable(Json& working, TimePoint now, bool dictationsToo) {
  std::map<std::string, std::vector<Json>> kept;
  for (const std::string& key : elementKeys()) {
    if (!dictationsToo && key == "dictations") continue;
    auto it = working.find(key);
    if (it == working.end() || !it->is_array()) continue;
    Json good = Json::array();
    for (Json& e : *it) {
      if (decodesAs(key, e, now)) good.push_back(std::move(e));
      else kept[key].push_back(std::move(e));
    }
    *it = std::move(good);
  }
  return kept;
}

std::optional<std::int64_t> newerSchema(const Json& obj) {
  auto v = kitjson::schemaVersion(obj);
  if (v && *v > QuorvinData::currentSchemaVersion) return v;
  return std::nullopt;
}

}  // namespace

const std::vector<std::string>& QuorvinStore::historyKeys() {
  static const std::vector<std::string> keys = {"dictations", "contactNames"};
  return keys;
}

QuorvinStore::QuorvinStore(fs::path fileURL, Clock clock, bool isApp, bool readOnly)
    : fileURL_(std::move(fileURL)),
      historyURL_(historyURL(fileURL_)),
      bootURL_(fileURL_.parent_path() / (fileURL_.stem().string() + "-boot.json")),
      clock_(clock ? std::move(clock) : Clock(systemClock)),
      isApp_(isApp && !readOnly),
      isReadOnly_(readOnly) {}

std::unique_ptr<QuorvinStore> QuorvinStore::shared(ProcessRole role) {
  return std::make_unique<QuorvinStore>(sharedFileURL(), systemClock, role == ProcessRole::application, false);
}

std::unique_ptr<QuorvinStore> QuorvinStore::readOnly() {
  return std::make_unique<QuorvinStore>(sharedFileURL(), systemClock, false, true);
}

fs::path QuorvinStore::sharedFileURL() {
  if (auto container = AppConfig::appGroupContainer()) return *container / "murvel.json";
  return AppConfig::applicationSupport() / std::string(AppConfig::fallbackFolderName()) / "murvel.json";
}

fs::path QuorvinStore::historyURL(const fs::path& fileURL) {
  return fileURL.parent_path() / (fileURL.stem().string() + "-history") / "history.json";
}

bool QuorvinStore::mainFileIsSeparated(const fs::path& fileURL) {
  return !storefiles::present(fileURL) || storefiles::present(historyURL(fileURL));
}

const std::string& QuorvinStore::appGroupID() { return AppConfig::appGroupID(); }

std::optional<TimePoint> QuorvinStore::modificationDate(const fs::path& path) {
  return storefiles::modificationDate(path);
}

void QuorvinStore::refuseReentry() const {
  if (updatingThread_.load() == std::this_thread::get_id())
    throw std::logic_error("the kit store was used from inside its own update");
}

std::int64_t QuorvinStore::revision() {
  refuseReentry();
  std::lock_guard guard(lock_);
  return revision_;
}

bool QuorvinStore::hasLoaded() {
  refuseReentry();
  std::lock_guard guard(lock_);
  return hasLoaded_;
}

QuorvinData QuorvinStore::load() {
  refuseReentry();
  std::lock_guard guard(lock_);
  return loadLocked();
}

QuorvinData QuorvinStore::loadLocked() {
  if (cache_) return *cache_;
  if (isApp_ && !hasLoaded_) {
    // Saves that a killed process left unfinished; the age rule spares those of the
    // other processes sharing the container.
    for (const fs::path& folder : {fileURL_.parent_path(), historyFolder(), pendingFolder()})
      murvel::removeStaleTemporaryFiles(folder);
  }
  if (isApp_) moveLegacyCopiesOutOfBackup();

  std::optional<std::string> mainBytes, historyBytes;
  try {
    mainBytes = murvel::readFile(fileURL_);
    historyBytes = murvel::readFile(historyURL_);
  } catch (const murvel::FileError&) {
    readFailed_ = true;
    throw StoreError::notReadable();
  }

  bool unparsedKept = false;
  Json main = Json::object();
  if (mainBytes) {
    if (auto parsed = parseObject(*mainBytes)) {
      main = std::move(*parsed);
    } else {
      if (isApp_) setAside(fileURL_, std::nullopt);
      unparsedKept = storefiles::present(fileURL_);
    }
  } else if (!historyBytes) {
    // Fresh start: nothing on disk yet.
    readFailed_ = false;
    refusedSchema_.reset();
    preserved_.clear();
    mergedPending_.clear();
    legacyMerged_.clear();
    revision_ = 0;
    hasLoaded_ = true;
    unparsedFileKept_ = false;
    QuorvinData record;
    if (isApp_) {
      removeExpiredUnreadableCopies(HistoryRetention::sevenDays);
      auto files = mergePending(record);
      if (!files.empty()) commitPending(record, files);
    }
    cache_ = record;
    return record;
  }

  if (auto v = newerSchema(main)) {
    refusedSchema_ = *v;
    throw StoreError::unsupportedSchema(*v);
  }

  std::optional<Json> history;
  if (historyBytes) {
    if (auto parsed = parseObject(*historyBytes)) {
      if (auto v = newerSchema(*parsed)) {
        refusedSchema_ = *v;
        throw StoreError::unsupportedSchema(*v);
      }
      history = std::move(*parsed);
    } else {
      if (isApp_) setAside(historyURL_, std::nullopt);
      unparsedKept = unparsedKept || storefiles::present(historyURL_);
    }
  }

  // Join the history into the working object; older files kept it inside the main file.
  const bool singleFile = !main.empty() && (main.contains("dictations") || main.contains("contactNames"));
  std::set<std::string> mergedNames, legacyIds;
  Json working = main;
  if (!history) {
    if (singleFile)
      if (auto it = main.find("dictations"); it != main.end() && it->is_array())
        for (const Json& e : *it)
          if (auto id = stringID(e)) legacyIds.insert(*id);
  } else {
    mergedNames = stringSet(*history, "mergedPending");
    legacyIds = stringSet(*history, "legacyMerged");
    Json list = Json::array();
    if (auto it = history->find("dictations"); it != history->end() && it->is_array()) list = *it;
    if (singleFile) {
      std::optional<TimePoint> cutoff;
      if (!history->contains("legacyMerged")) cutoff = modificationDate(historyURL_);
      std::set<std::string> historyIds;
      for (const Json& e : list)
        if (auto id = stringID(e)) historyIds.insert(*id);
      if (auto it = main.find("dictations"); it != main.end() && it->is_array()) {
        for (const Json& e : *it) {
          if (auto id = stringID(e)) {
            if (historyIds.count(*id) || legacyIds.count(*id)) continue;
            if (cutoff && e.contains("createdAt"))
              if (auto created = kitjson::parseDate(e.at("createdAt")); created && *created < *cutoff) continue;
            list.push_back(e);
            legacyIds.insert(*id);
          } else if (std::find(list.begin(), list.end(), e) == list.end()) {
            list.push_back(e);
          }
        }
      }
    }
    working["dictations"] = std::move(list);
    if (history->contains("contactNames")) working["contactNames"] = history->at("contactNames");
    else if (!main.contains("contactNames")) working["contactNames"] = Json::array();
  }

  if (!working.contains("schemaVersion")) working["schemaVersion"] = main.empty() ? 2 : 1;
  try {
    Migrator::migrate(working);
  } catch (const StoreError& e) {
    if (auto* u = std::get_if<StoreError::UnsupportedSchema>(&e.value())) refusedSchema_ = u->version;
    throw;
  }

  const TimePoint now = clock_();
  auto preserved = splitUndecodable(working, now, true);
  QuorvinData record;
  try {
    record = QuorvinData::fromJson(kitjson::decode(kitjson::encode(working)), now);
  } catch (const std::exception&) {
    readFailed_ = true;
    throw StoreError::notReadable();
  }

  readFailed_ = false;
  refusedSchema_.reset();
  hasLoaded_ = true;
  unparsedFileKept_ = unparsedKept;
  revision_ = 0;
  if (auto it = main.find("writeRevision"); it != main.end() && mj::isWholeNumber(*it))
    revision_ = mj::asInt(*it, "writeRevision");
  mergedPending_ = std::move(mergedNames);
  legacyMerged_ = singleFile ? std::move(legacyIds) : std::set<std::string>{};
  if (auto it = preserved.find("dictations"); it != preserved.end())
    it->second = retainRaw(std::move(it->second), record.settings, now, modificationDate(historyURL_).value_or(now));
  preserved_ = std::move(preserved);

  if (isApp_) {
    removeExpiredUnreadableCopies(record.settings.historyRetention);
    auto files = mergePending(record);
    if (!files.empty()) commitPending(record, files);
    if (singleFile) {
      try {
        write(record);
      } catch (const std::exception&) {
        Diagnostics::note("Speicher: Umzug des Verlaufs verschoben");
      }
    }
    auto boot = readBootUnlocked();
    if (!boot || !(*boot == QuorvinBoot(record, revision_))) {
      if (boot && boot->revision != revision_) Diagnostics::note("Speicher: Start-Datei war hinterher, neu geschrieben");
      writeBoot(record);
    }
    KeyboardCopies::refreshIfNeeded(record, *this);
  }
  cache_ = record;
  return record;
}

void QuorvinStore::write(const QuorvinData& data) {
  // A data file that did not parse still lies in place: writing would destroy it.
  if (unparsedFileKept_) throw StoreError::notReadable();
  ++revision_;
  const fs::path folder = fileURL_.parent_path();
  storefiles::ensureFolder(folder);
  writeBoot(data);

  Json main = data.toJson();
  if (!mj::allFinite(main)) throw mj::EncodeError("non-finite number");
  for (const auto& [key, elements] : preserved_) {
    Json& list = main[key];
    if (!list.is_array()) list = Json::array();
    for (const Json& e : elements) list.push_back(e);
  }
  Json history = {{"schemaVersion", QuorvinData::currentSchemaVersion}};
  for (const std::string& key : historyKeys()) {
    if (auto it = main.find(key); it != main.end()) {
      history[key] = std::move(*it);
      main.erase(key);
    }
  }
  std::erase_if(mergedPending_, [&](const std::string& name) { return !storefiles::present(pendingFolder() / name); });
  history["mergedPending"] = std::vector<std::string>(mergedPending_.begin(), mergedPending_.end());
  history["legacyMerged"] = std::vector<std::string>(legacyMerged_.begin(), legacyMerged_.end());

  storefiles::ensureFolder(historyFolder());
  storefiles::excludeFromBackup(historyFolder());
  storefiles::writeAtomically(historyURL_, kitjson::encode(history));
  storefiles::excludeFromBackup(historyURL_);

  main["writeRevision"] = revision_;
  storefiles::ensureFolder(folder);
  storefiles::writeAtomically(fileURL_, kitjson::encode(main));

  legacyMerged_.clear();
  KeyboardCopies::write(data, historyFolder());
}

void QuorvinStore::commitPending(QuorvinData& data, const std::vector<fs::path>& files) {
  try {
    write(data);
  } catch (const std::exception&) {
    Diagnostics::note("Speicher: nachgetragene Diktate warten weiter");
    return;
  }
  bool forgotAny = false;
  for (const fs::path& f : files) {
    if (storefiles::removeFile(f)) forgotAny = mergedPending_.erase(f.filename().string()) > 0 || forgotAny;
  }
  if (forgotAny) {
    try {
      write(data);
    } catch (const std::exception&) {
    }
  }
}

void QuorvinStore::save(const QuorvinData& data) {
  refuseReentry();
  std::lock_guard guard(lock_);
  saveLocked(data);
}

void QuorvinStore::saveLocked(const QuorvinData& data) {
  if (isReadOnly_) throw StoreError::readOnly();
  if (readFailed_ || unparsedFileKept_) throw StoreError::notReadable();
  if (refusedSchema_) throw StoreError::unsupportedSchema(*refusedSchema_);
  if (!hasLoaded_ && (storefiles::present(fileURL_) || storefiles::present(historyURL_))) throw StoreError::notLoaded();
  write(data);
  cache_ = data;
  // The files now hold what this store wrote: the cached record is as good as loaded.
  hasLoaded_ = true;
}

void QuorvinStore::invalidate() {
  refuseReentry();
  std::lock_guard guard(lock_);
  cache_.reset();
}

void QuorvinStore::deleteAll() {
  refuseReentry();
  std::lock_guard guard(lock_);
  if (isReadOnly_) throw StoreError::readOnly();
  std::error_code ec;
  if (storefiles::present(fileURL_)) {
    fs::remove(fileURL_, ec);
    if (ec) throw murvel::FileError("cannot remove " + fileURL_.string(), ec.value());
  }
  if (storefiles::present(historyFolder())) {
    fs::remove_all(historyFolder(), ec);
    if (ec) throw murvel::FileError("cannot remove " + historyFolder().string(), ec.value());
  }
  storefiles::removeFile(bootURL_);
  for (const UnreadableCopy& c : unreadableCopies()) storefiles::removeFile(c.url);
  cache_.reset();
  preserved_.clear();
  mergedPending_.clear();
  legacyMerged_.clear();
  readFailed_ = false;
  unparsedFileKept_ = false;
  refusedSchema_.reset();
  hasLoaded_ = true;
  revision_ = 0;
}

QuorvinData QuorvinStore::loadWithoutHistory() const {
  if (!storefiles::present(fileURL_)) return QuorvinData();
  if (!mainFileIsSeparated(fileURL_)) throw StoreError::notReadable();
  std::optional<Json> main;
  try {
    if (auto bytes = murvel::readFile(fileURL_)) main = parseObject(*bytes);
  } catch (const murvel::FileError&) {
  }
  if (!main) throw StoreError::notReadable();
  if (auto v = newerSchema(*main)) throw StoreError::unsupportedSchema(*v);
  main->erase("dictations");
  main->erase("contactNames");
  if (!main->contains("schemaVersion")) (*main)["schemaVersion"] = 1;
  Migrator::migrate(*main);
  const TimePoint now = clock_();
  splitUndecodable(*main, now, false);
  try {
    return QuorvinData::fromJson(kitjson::decode(kitjson::encode(*main)), now);
  } catch (const std::exception&) {
    throw StoreError::notReadable();
  }
}

std::vector<Json> QuorvinStore::retainRaw(std::vector<Json> elements, const Settings& settings, TimePoint now,
                                          TimePoint fileDate) {
  std::vector<Json> out;
  for (Json& e : elements) {
    if (!e.is_object()) {
      out.push_back(std::move(e));
      continue;
    }
    std::optional<TimePoint> date;
    if (auto it = e.find("createdAt"); it != e.end()) date = kitjson::parseDate(*it);
    if (!date)
      if (auto it = e.find("murvelKeptSince"); it != e.end()) date = kitjson::parseDate(*it);
    if (!date) {
      date = fileDate;
      e["murvelKeptSince"] = kitjson::encodeDate(fileDate);
    }
    if (settings.historyRetention == HistoryRetention::forever || *date >= now - kSevenDays) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace quorvin
