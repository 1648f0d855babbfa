/*
 * Loads one user record from a main file and a history file, keeps it cached, and writes it back
 * as the same two files. A load joins both into one JSON object, migrates it, takes out the
 * elements that do not decode and decodes the rest; write() splits the record again and puts those
 * elements back. Public calls that touch shared state check for re-entry, take the lock and work
 * on the same cache and flags. The flags carry a failed or refused load over to saveLocked(),
 * which then refuses to overwrite the files.
 */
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

// Malformed text and valid JSON that is not an object, such as an array, both give none; the
// caller cannot tell them apart.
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

// Reads the id from raw JSON without checking that it is a valid Uuid, so elements that do not
// decode can still be matched between the two files.
std::optional<std::string> stringID(const Json& e) {
  if (!e.is_object()) return std::nullopt;
  auto it = e.find("id");
  if (it == e.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Whether one element of an array decodes as the type its key holds.
bool decodesAs(const std::string& key, const Json& e, TimePoint now) {
  try {
    // A key without its own branch is tried as a Snippet, so a new entry in elementKeys() needs a
    // branch here.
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
    // Both groups keep their order: [good1, bad, good2] leaves [good1, good2] in place and returns
    // [bad]. Because write() appends the returned ones, the next file holds [good1, good2, bad].
    Json good = Json::array();
    for (Json& e : *it) {
      if (decodesAs(key, e, now)) good.push_back(std::move(e));
      else kept[key].push_back(std::move(e));
    }
    *it = std::move(good);
  }
  return kept;
}

// A version equal to the current one, an older one and a missing one all give none.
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

// A read-only store is never the app, whatever isApp says, so its loads do no maintenance and
// write nothing. The later paths are built from the member fileURL_, since the parameter has been
// moved from by then. An empty clock falls back to the system clock.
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

// The folder takes its name from the file's stem: "/data/murvel.json" gives
// "/data/murvel-history/history.json".
fs::path QuorvinStore::historyURL(const fs::path& fileURL) {
  return fileURL.parent_path() / (fileURL.stem().string() + "-history") / "history.json";
}

// An absent main file counts as separated because it holds no history to move out. For a present
// one only the existence of the history file is tested, not its content.
bool QuorvinStore::mainFileIsSeparated(const fs::path& fileURL) {
  return !storefiles::present(fileURL) || storefiles::present(historyURL(fileURL));
}

const std::string& QuorvinStore::appGroupID() { return AppConfig::appGroupID(); }

std::optional<TimePoint> QuorvinStore::modificationDate(const fs::path& path) {
  return storefiles::modificationDate(path);
}

// Has to run before lock_ is taken: the mutex is not recursive, so a second lock on the same
// thread could hang. The slot is atomic because it is read here without the lock. Other threads
// never match the stored id and simply wait for the lock.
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

// The working object of one load: the main file with the history joined in.
struct QuorvinStore::JoinedFiles {
  Json working;
  // Names of pending files listed in the history under "mergedPending".
  std::set<std::string> mergedNames;
  // Ids of dictations that came from the main file's old list; write() stores them as
  // "legacyMerged" so that a repeated join can skip them.
  std::set<std::string> legacyIds;
};

// Also clears the failure flags of an earlier attempt, so a store whose read once failed accepts
// saves again after a good load.
void QuorvinStore::markLoaded(std::int64_t revision, std::map<std::string, std::vector<Json>> preserved,
                              std::set<std::string> mergedPending, std::set<std::string> legacyMerged,
                              bool unparsedFileKept) {
  readFailed_ = false;
  refusedSchema_.reset();
  hasLoaded_ = true;
  unparsedFileKept_ = unparsedFileKept;
  revision_ = revision;
  preserved_ = std::move(preserved);
  mergedPending_ = std::move(mergedPending);
  legacyMerged_ = std::move(legacyMerged);
}

// The version is remembered as well as thrown, so later saves are refused with the same error
// until a load succeeds.
void QuorvinStore::refuseNewerSchema(const Json& file) {
  if (auto v = newerSchema(file)) {
    refusedSchema_ = *v;
    throw StoreError::unsupportedSchema(*v);
  }
}

std::optional<Json> QuorvinStore::parsedFile(const std::optional<std::string>& bytes, const fs::path& file,
                                             bool& unparsedKept) {
  if (!bytes) return std::nullopt;
  if (auto parsed = parseObject(*bytes)) return parsed;
  if (isApp_) setAside(file, std::nullopt);
  // Looked up after setAside(): a file no longer in place does not block writing. The flag is
  // shared by both files, so the second call must not reset what the first one raised.
  unparsedKept = unparsedKept || storefiles::present(file);
  return std::nullopt;
}

QuorvinStore::JoinedFiles QuorvinStore::joinHistory(const Json& main, const std::optional<Json>& history,
                                                    bool singleFile) const {
  JoinedFiles joined{main, {}, {}};
  if (!history) {
    // The main file's list is already the whole list here; only its ids are noted, for the move
    // into a history file.
    if (singleFile)
      if (auto it = main.find("dictations"); it != main.end() && it->is_array())
        for (const Json& e : *it)
          if (auto id = stringID(e)) joined.legacyIds.insert(*id);
    return joined;
  }
  joined.mergedNames = stringSet(*history, "mergedPending");
  joined.legacyIds = stringSet(*history, "legacyMerged");
  Json list = Json::array();
  if (auto it = history->find("dictations"); it != history->end() && it->is_array()) list = *it;
  if (singleFile) {
    std::optional<TimePoint> cutoff;
    // Without the "legacyMerged" list, the history file's own date decides. If it was modified at
    // 12:00, a main-file dictation from 11:00 that the history lacks is left out, while one from
    // 13:00 is added. An element without a readable date is added too.
    if (!history->contains("legacyMerged")) cutoff = modificationDate(historyURL_);
    std::set<std::string> historyIds;
    for (const Json& e : list)
      if (auto id = stringID(e)) historyIds.insert(*id);
    if (auto it = main.find("dictations"); it != main.end() && it->is_array()) {
      for (const Json& e : *it) {
        if (auto id = stringID(e)) {
          if (historyIds.count(*id) || joined.legacyIds.count(*id)) continue;
          if (cutoff && e.contains("createdAt"))
            if (auto created = kitjson::parseDate(e.at("createdAt")); created && *created < *cutoff) continue;
          list.push_back(e);
          // Noting the id here also skips a second element with the same id later in the main
          // list.
          joined.legacyIds.insert(*id);
        } else if (std::find(list.begin(), list.end(), e) == list.end()) {
          // Without a string id only full equality can show a duplicate.
          list.push_back(e);
        }
      }
    }
  }
  joined.working["dictations"] = std::move(list);
  // The history's contact names win over those in the main file; the main file's stay only when
  // the history has none.
  if (history->contains("contactNames")) joined.working["contactNames"] = history->at("contactNames");
  else if (!main.contains("contactNames")) joined.working["contactNames"] = Json::array();
  return joined;
}

void QuorvinStore::migrate(Json& working, bool mainEmpty) {
  // An empty main object stands for an absent or unparsed file whose history alone was read, and
  // starts at 2; real content without a version counts as 1.
  if (!working.contains("schemaVersion")) working["schemaVersion"] = mainEmpty ? 2 : 1;
  try {
    Migrator::migrate(working);
  } catch (const StoreError& e) {
    if (auto* u = std::get_if<StoreError::UnsupportedSchema>(&e.value())) refusedSchema_ = u->version;
    throw;
  }
}

QuorvinData QuorvinStore::decoded(const Json& working, TimePoint now) {
  try {
    // The round trip through text gives fromJson a tree as parsed from a file, whatever the join
    // and migration built in memory.
    return QuorvinData::fromJson(kitjson::decode(kitjson::encode(working)), now);
  } catch (const std::exception&) {
    readFailed_ = true;
    throw StoreError::notReadable();
  }
}

// Needs markLoaded() to have run, since the commit writes with the revision and preserved elements
// set there. The record is changed in place, so merged dictations reach the cache even when the
// commit fails.
void QuorvinStore::takePendingFiles(QuorvinData& record, HistoryRetention retention) {
  removeExpiredUnreadableCopies(retention);
  auto files = mergePending(record);
  if (!files.empty()) commitPending(record, files);
}

void QuorvinStore::settleAfterLoad(const QuorvinData& record, bool singleFile) {
  if (singleFile) {
    // A failure must not fail the load: while the main file still holds the history keys, the next
    // uncached load tries the move again.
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

// The caller must hold lock_.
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
    // A missing file comes back empty and is no error. A read error sets readFailed_, which keeps
    // a later save from replacing data that was never seen.
    historyBytes = murvel::readFile(historyURL_);
  } catch (const murvel::FileError&) {
    readFailed_ = true;
    throw StoreError::notReadable();
  }

  if (!mainBytes && !historyBytes) {
    // Fresh start: nothing on disk yet.
    markLoaded(0, {}, {}, {}, false);
    QuorvinData record;
    // No stored settings exist yet, so a fixed retention is passed.
    if (isApp_) takePendingFiles(record, HistoryRetention::sevenDays);
    cache_ = record;
    return record;
  }

  bool unparsedKept = false;
  const Json main = parsedFile(mainBytes, fileURL_, unparsedKept).value_or(Json::object());
  // Checked before the history is parsed, so a newer main file stops the load before a damaged
  // history could be set aside.
  refuseNewerSchema(main);
  std::optional<Json> history = parsedFile(historyBytes, historyURL_, unparsedKept);
  if (history) refuseNewerSchema(*history);

  // Older files kept the history inside the main file.
  const bool singleFile = !main.empty() && (main.contains("dictations") || main.contains("contactNames"));
  JoinedFiles joined = joinHistory(main, history, singleFile);
  migrate(joined.working, main.empty());

  const TimePoint now = clock_();
  // Has to come after migration and before decoding, so that one bad element does not take the
  // whole record down with it.
  auto preserved = splitUndecodable(joined.working, now, true);
  QuorvinData record = decoded(joined.working, now);

  std::int64_t revision = 0;
  if (auto it = main.find("writeRevision"); it != main.end() && mj::isWholeNumber(*it))
    revision = mj::asInt(*it, "writeRevision");
  // Ageing needs the decoded settings, so it waits until here. Only dictations age; undecodable
  // words, profiles and snippets are kept as they are.
  if (auto it = preserved.find("dictations"); it != preserved.end())
    it->second = retainRaw(std::move(it->second), record.settings, now, modificationDate(historyURL_).value_or(now));
  markLoaded(revision, std::move(preserved), std::move(joined.mergedNames),
             singleFile ? std::move(joined.legacyIds) : std::set<std::string>{}, unparsedKept);

  if (isApp_) {
    takePendingFiles(record, record.settings.historyRetention);
    settleAfterLoad(record, singleFile);
  }
  cache_ = record;
  return record;
}

void QuorvinStore::write(const QuorvinData& data) {
  // A data file that did not parse still lies in place: writing would destroy it.
  if (unparsedFileKept_) throw StoreError::notReadable();
  // Raised before any file is written, so a failed write uses up a number. If the main file says 7
  // and the process ends after the boot file got 8, the app's next load reads 7, sees the mismatch
  // and rewrites the boot file.
  ++revision_;
  const fs::path folder = fileURL_.parent_path();
  storefiles::ensureFolder(folder);
  writeBoot(data);

  Json main = data.toJson();
  // JSON has no notation for NaN or infinity; the check comes before the history and main files
  // are touched.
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
  // A name is needed only while its pending file exists.
  std::erase_if(mergedPending_, [&](const std::string& name) { return !storefiles::present(pendingFolder() / name); });
  history["mergedPending"] = std::vector<std::string>(mergedPending_.begin(), mergedPending_.end());
  history["legacyMerged"] = std::vector<std::string>(legacyMerged_.begin(), legacyMerged_.end());

  storefiles::ensureFolder(historyFolder());
  storefiles::excludeFromBackup(historyFolder());
  // The history goes first. When an old single file is being split, a stop between the two writes
  // leaves the dictations in both files, which joinHistory() sorts out; the reverse order would
  // leave them in neither.
  storefiles::writeAtomically(historyURL_, kitjson::encode(history));
  storefiles::excludeFromBackup(historyURL_);

  main["writeRevision"] = revision_;
  storefiles::ensureFolder(folder);
  storefiles::writeAtomically(fileURL_, kitjson::encode(main));

  // Cleared only once the main file no longer holds the old list; if its write throws, the ids
  // stay for the next attempt.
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
    // Files go only after the record holding their dictations is on disk. erase() stands before
    // the "||" so that it runs for every removed file, even when forgotAny is already true.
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
  // Writing over unseen files would lose their undecodable elements and restart the revision. With
  // neither file present, a first save needs no load.
  if (!hasLoaded_ && (storefiles::present(fileURL_) || storefiles::present(historyURL_))) throw StoreError::notLoaded();
  write(data);
  cache_ = data;
  // The files now hold what this store wrote: the cached record is as good as loaded.
  hasLoaded_ = true;
}

// Drops only the cached record. Flags, revision and preserved elements stay until the next load
// replaces them.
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
  // Counts as a clean load of nothing, so saving is allowed at once and the next write gets
  // revision 1.
  markLoaded(0, {}, {}, {}, false);
}

QuorvinData QuorvinStore::loadWithoutHistory() const {
  if (!storefiles::present(fileURL_)) return QuorvinData();
  // An old single file with no history file beside it is refused here, because only a full load by
  // the app splits it.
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
  // The returned elements are dropped on purpose of reading only: nothing is written back from
  // here, so the files keep them.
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
      // A value that is not an object cannot carry a date, so it never expires.
      out.push_back(std::move(e));
      continue;
    }
    std::optional<TimePoint> date;
    if (auto it = e.find("createdAt"); it != e.end()) date = kitjson::parseDate(*it);
    if (!date)
      if (auto it = e.find("murvelKeptSince"); it != e.end()) date = kitjson::parseDate(*it);
    if (!date) {
      date = fileDate;
      // The stamp fixes the starting date. Without it the element would take the history file's
      // date on each load, and every write would renew that date, so it would never age.
      e["murvelKeptSince"] = kitjson::encodeDate(fileDate);
    }
    // Every setting other than forever means seven days here; an element exactly seven days old
    // still stays.
    if (settings.historyRetention == HistoryRetention::forever || *date >= now - kSevenDays) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace quorvin
