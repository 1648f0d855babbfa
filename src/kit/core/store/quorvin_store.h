// The kit's store of the user's data record in the app group's container, shared by
// the companion processes: the main file "murvel.json", the history folder
// "murvel-history/" (history file, pending dictations, set-aside unreadable copies,
// keyboard copies) and the boot file "murvel-boot.json".
//
// Every write renews the boot file first and the keyboard copies last, and bumps the
// revision ("writeRevision"). A file that could not be read, or that carries a newer
// schema, is never overwritten. One non-recursive lock guards the store's state; the
// store's operations must not be called from inside an `update` body.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "kit/core/store/quorvin_data.h"

namespace quorvin {

// Which kind of process owns a store: only the application does maintenance.
enum class ProcessRole { application, extension };

class QuorvinStore {
public:
  using Clock = std::function<TimePoint()>;

  static constexpr std::int64_t unreadableLifetime = 604800;  // seconds
  static const std::vector<std::string>& historyKeys();       // "dictations", "contactNames"

  QuorvinStore(std::filesystem::path fileURL, Clock clock = systemClock, bool isApp = true, bool readOnly = false);
  QuorvinStore(const QuorvinStore&) = delete;
  QuorvinStore& operator=(const QuorvinStore&) = delete;

  // A writable store on the shared main file; maintenance only for the application.
  static std::unique_ptr<QuorvinStore> shared(ProcessRole role);
  static std::unique_ptr<QuorvinStore> readOnly();
  // <app-group container>/murvel.json, else $XDG_DATA_HOME/Murvel/murvel.json.
  static std::filesystem::path sharedFileURL();
  static std::filesystem::path historyURL(const std::filesystem::path& fileURL);
  static bool mainFileIsSeparated(const std::filesystem::path& fileURL);
  static const std::string& appGroupID();
  static bool mayMigrate(ProcessRole role) { return role == ProcessRole::application; }
  static TimePoint systemClock() { return std::chrono::system_clock::now(); }

  const std::filesystem::path& fileURL() const { return fileURL_; }
  const std::filesystem::path& historyURL() const { return historyURL_; }
  const std::filesystem::path& bootURL() const { return bootURL_; }
  std::filesystem::path historyFolder() const { return historyURL_.parent_path(); }
  std::filesystem::path pendingFolder() const { return historyFolder() / "pending"; }
  bool isApp() const { return isApp_; }
  bool isReadOnly() const { return isReadOnly_; }
  TimePoint now() const { return clock_(); }
  std::int64_t revision();
  bool hasLoaded();

  // The record; cached until invalidate(). Throws StoreError (notReadable,
  // unsupportedSchema) or what the migration throws.
  QuorvinData load();
  // The main file alone, without dictations and contact names; no lock, no state.
  QuorvinData loadWithoutHistory() const;
  // Throws StoreError (readOnly, notReadable, unsupportedSchema, notLoaded) or the
  // file or coding error of writing.
  void save(const QuorvinData& data);
  // Loads, runs `body` on the record and saves it, all under the store's lock, so that
  // no other save of this store can come in between. When the body throws, nothing is saved.
  template <class F>
  auto update(F&& body) -> std::invoke_result_t<F&, QuorvinData&>;
  void invalidate();
  void deleteAll();

  // Hands a finished dictation to the application as a pending file.
  void appendPending(const Dictation& dictation);
  std::vector<Dictation> pendingDictations() const;
  std::optional<QuorvinBoot> readBoot();

  // Undecodable dictation elements that stay under the record's retention; objects
  // without a date gain "murvelKeptSince" = fileDate.
  static std::vector<kitjson::Json> retainRaw(std::vector<kitjson::Json> elements, const Settings& settings, TimePoint now,
                                              TimePoint fileDate);
  static std::optional<TimePoint> modificationDate(const std::filesystem::path& path);

  struct UnreadableCopy {
    std::filesystem::path url;
    std::int64_t stamp;
    bool isHistory;
  };

private:
  class Locked;

  struct JoinedFiles;

  QuorvinData loadLocked();
  // The state of a store whose files have been read (or found absent) without fault.
  void markLoaded(std::int64_t revision, std::map<std::string, std::vector<kitjson::Json>> preserved,
                  std::set<std::string> mergedPending, std::set<std::string> legacyMerged, bool unparsedFileKept);
  void refuseNewerSchema(const kitjson::Json& file);
  // The file's object; none when absent or unparsed (an unparsed one is set aside by the app).
  std::optional<kitjson::Json> parsedFile(const std::optional<std::string>& bytes, const std::filesystem::path& file,
                                          bool& unparsedKept);
  JoinedFiles joinHistory(const kitjson::Json& main, const std::optional<kitjson::Json>& history,
                          bool singleFile) const;
  void migrate(kitjson::Json& working, bool mainEmpty);
  QuorvinData decoded(const kitjson::Json& working, TimePoint now);
  void takePendingFiles(QuorvinData& record, HistoryRetention retention);
  // The app's follow-up of a load: the history moved out of an old single file, the boot
  // file and the keyboard copies brought up to date.
  void settleAfterLoad(const QuorvinData& record, bool singleFile);
  void saveLocked(const QuorvinData& data);
  void write(const QuorvinData& data);
  void commitPending(QuorvinData& data, const std::vector<std::filesystem::path>& files);
  std::optional<QuorvinBoot> readBootUnlocked() const;
  void writeBoot(const QuorvinData& data);
  std::vector<std::filesystem::path> mergePending(QuorvinData& data);
  void setAside(const std::filesystem::path& file, const std::optional<std::string>& base);
  std::vector<UnreadableCopy> unreadableCopies() const;
  void removeExpiredUnreadableCopies(HistoryRetention retention);
  void moveLegacyCopiesOutOfBackup();
  void prepareHistoryFolder() const;
  // Throws std::logic_error when the calling thread is inside this store's update().
  void refuseReentry() const;

  const std::filesystem::path fileURL_;
  const std::filesystem::path historyURL_;
  const std::filesystem::path bootURL_;
  const Clock clock_;
  const bool isApp_;
  const bool isReadOnly_;

  std::mutex lock_;
  std::atomic<std::thread::id> updatingThread_{};
  bool hasLoaded_ = false;
  std::int64_t revision_ = 0;
  std::optional<QuorvinData> cache_;
  bool readFailed_ = false;
  // A main or history file that did not parse and still lies where it was: the store
  // must not write over it.
  bool unparsedFileKept_ = false;
  std::optional<std::int64_t> refusedSchema_;
  std::map<std::string, std::vector<kitjson::Json>> preserved_;
  std::set<std::string> mergedPending_;
  std::set<std::string> legacyMerged_;
};

template <class F>
auto QuorvinStore::update(F&& body) -> std::invoke_result_t<F&, QuorvinData&> {
  refuseReentry();
  std::lock_guard guard(lock_);
  struct Mark {
    std::atomic<std::thread::id>& slot;
    explicit Mark(std::atomic<std::thread::id>& s) : slot(s) { slot = std::this_thread::get_id(); }
    ~Mark() { slot = std::thread::id(); }
  } mark(updatingThread_);
  QuorvinData data = loadLocked();
  if constexpr (std::is_void_v<std::invoke_result_t<F&, QuorvinData&>>) {
    body(data);
    saveLocked(data);
  } else {
    auto result = body(data);
    saveLocked(data);
    return result;
  }
}

}  // namespace quorvin
