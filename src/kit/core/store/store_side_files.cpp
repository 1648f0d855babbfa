// The store's side files: pending dictations handed over by other processes, the
// boot file, and set-aside copies of files that did not parse.
#include <algorithm>
#include <charconv>

#include "base/atomic_file.h"
#include "base/set_aside.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/store/keyboard_copies.h"
#include "kit/core/store/quorvin_store.h"
#include "kit/core/store/store_files.h"

namespace quorvin {

namespace fs = std::filesystem;
using kitjson::Json;

namespace {

bool isPendingName(const std::string& name) {
  return name.rfind("pending-", 0) == 0 && name.size() > 5 && name.ends_with(".json");
}

std::int64_t secondsOf(TimePoint t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::int64_t stampOf(const std::string& name) {
  std::string last;
  size_t at = 0;
  while (at <= name.size()) {
    size_t dash = name.find('-', at);
    std::string piece = name.substr(at, dash == std::string::npos ? std::string::npos : dash - at);
    if (!piece.empty()) last = piece;
    if (dash == std::string::npos) break;
    at = dash + 1;
  }
  if (last.ends_with(".json")) last.resize(last.size() - 5);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), value);
  if (ec != std::errc() || end != last.data() + last.size()) return 0;
  return value;
}

}  // namespace

void QuorvinStore::prepareHistoryFolder() const {
  try {
    storefiles::ensureFolder(historyFolder());
  } catch (const murvel::FileError&) {
  }
  storefiles::excludeFromBackup(historyFolder());
}

void QuorvinStore::appendPending(const Dictation& dictation) {
  refuseReentry();
  std::lock_guard guard(lock_);
  if (isReadOnly_) throw StoreError::readOnly();
  if (refusedSchema_) throw StoreError::unsupportedSchema(*refusedSchema_);
  storefiles::ensureFolder(pendingFolder());
  storefiles::excludeFromBackup(historyFolder());
  storefiles::excludeFromBackup(pendingFolder());
  storefiles::writeAtomically(pendingFolder() / ("pending-" + dictation.id.str() + ".json"),
                              kitjson::encode(dictation.toJson()));
  KeyboardCopies::writeOrRemove(KeyboardCopies::Last(dictation.text, dictation.createdAt).toJson(),
                                historyFolder() / KeyboardCopies::lastName, historyFolder());
}

std::vector<Dictation> QuorvinStore::pendingDictations() const {
  std::vector<Dictation> out;
  for (const std::string& name : storefiles::listNames(pendingFolder())) {
    if (!isPendingName(name)) continue;
    try {
      if (auto bytes = murvel::readFile(pendingFolder() / name)) out.push_back(Dictation::fromJson(kitjson::decode(*bytes), clock_()));
    } catch (const std::exception&) {
    }
  }
  return out;
}

std::vector<fs::path> QuorvinStore::mergePending(QuorvinData& data) {
  std::vector<std::string> names;
  for (const std::string& name : storefiles::listNames(pendingFolder()))
    if (isPendingName(name)) names.push_back(name);
  std::stable_sort(names.begin(), names.end());

  std::vector<fs::path> taken;
  std::vector<Json> raw;
  for (const std::string& name : names) {
    const fs::path file = pendingFolder() / name;
    std::optional<std::string> bytes;
    try {
      bytes = murvel::readFile(file);
    } catch (const murvel::FileError&) {
    }
    if (!bytes) continue;
    if (mergedPending_.count(name)) {
      // Merged by an earlier load that ended before it could delete the file.
      if (storefiles::removeFile(file)) mergedPending_.erase(name);
      continue;
    }
    std::optional<Json> parsed;
    try {
      parsed = kitjson::decode(*bytes);
    } catch (const murvel::json::DecodeError&) {
    }
    std::optional<Dictation> dictation;
    if (parsed) {
      try {
        dictation = Dictation::fromJson(*parsed, clock_());
      } catch (const murvel::json::DecodeError&) {
      }
    }
    if (dictation) {
      taken.push_back(file);
      mergedPending_.insert(name);
      if (!data.settings.historyEnabled) continue;
      auto it = std::find_if(data.dictations.begin(), data.dictations.end(),
                             [&](const Dictation& d) { return d.id == dictation->id; });
      if (it != data.dictations.end()) {
        if (it->unpolished == true) *it = std::move(*dictation);
      } else {
        data.add(std::move(*dictation));
      }
    } else if (data.settings.historyEnabled && parsed && parsed->is_object()) {
      taken.push_back(file);
      mergedPending_.insert(name);
      raw.push_back(std::move(*parsed));
    } else {
      setAside(file, "history." + file.stem().string());
    }
  }
  if (!raw.empty()) {
    TimePoint now = clock_();
    auto kept = retainRaw(std::move(raw), data.settings, now, now);
    auto& list = preserved_["dictations"];
    list.insert(list.end(), kept.begin(), kept.end());
  }
  if (!taken.empty()) data.applyRetention(clock_());
  return taken;
}

std::optional<QuorvinBoot> QuorvinStore::readBoot() {
  refuseReentry();
  std::lock_guard guard(lock_);
  return readBootUnlocked();
}

std::optional<QuorvinBoot> QuorvinStore::readBootUnlocked() const {
  try {
    auto bytes = murvel::readFile(bootURL_, 16u * 1024u * 1024u);
    if (!bytes) return std::nullopt;
    Json j = kitjson::decode(*bytes);
    if (!j.is_object()) return std::nullopt;
    if (auto v = kitjson::schemaVersion(j); v && *v > QuorvinBoot::currentSchemaVersion) return std::nullopt;
    return QuorvinBoot::fromJson(j);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void QuorvinStore::writeBoot(const QuorvinData& data) {
  try {
    if (auto bytes = murvel::readFile(bootURL_, 16u * 1024u * 1024u)) {
      Json j = kitjson::decode(*bytes);
      if (auto v = kitjson::schemaVersion(j); j.is_object() && v && *v > QuorvinBoot::currentSchemaVersion) {
        Diagnostics::note("Speicher: Start-Datei einer neueren Version entfernt, nicht überschrieben");
        storefiles::removeFile(bootURL_);
        return;
      }
    }
  } catch (const std::exception&) {
  }
  try {
    storefiles::writeAtomically(bootURL_, kitjson::encode(QuorvinBoot(data, revision_).toJson()));
    storefiles::excludeFromBackup(bootURL_);
  } catch (const std::exception& e) {
    // A stale boot file must not outlive a failed write.
    storefiles::removeFile(bootURL_);
    Diagnostics::note("Speicher: Start-Datei nicht geschrieben, alte entfernt (" + Diagnostics::errorType(e) + ")");
  }
}

void QuorvinStore::setAside(const fs::path& file, const std::optional<std::string>& base) {
  if (!storefiles::present(file)) return;
  prepareHistoryFolder();
  const std::string b = base ? *base : file.stem().string();
  const std::string seconds = std::to_string(secondsOf(clock_()));
  murvel::setAside(
      file,
      [&](int n) {
        return historyFolder() / (n == 0 ? b + ".unreadable-" + seconds + ".json"
                                         : b + "." + std::to_string(n) + ".unreadable-" + seconds + ".json");
      },
      10000);
}

std::vector<QuorvinStore::UnreadableCopy> QuorvinStore::unreadableCopies() const {
  std::vector<UnreadableCopy> out;
  const std::string stemDot = fileURL_.stem().string() + ".";
  for (bool inHistory : {false, true}) {
    const fs::path folder = inHistory ? historyFolder() : fileURL_.parent_path();
    for (const std::string& name : storefiles::listNames(folder)) {
      if (name.find(".unreadable-") == std::string::npos || !name.ends_with(".json")) continue;
      bool isHistory = inHistory && name.rfind("history.", 0) == 0;
      if (!isHistory && name.rfind(stemDot, 0) != 0) continue;
      out.push_back({folder / name, stampOf(name), isHistory});
    }
  }
  return out;
}

void QuorvinStore::removeExpiredUnreadableCopies(HistoryRetention retention) {
  if (retention != HistoryRetention::sevenDays) return;
  const std::int64_t now = secondsOf(clock_());
  for (const UnreadableCopy& c : unreadableCopies())
    if (c.isHistory && now - c.stamp > unreadableLifetime) storefiles::removeFile(c.url);
}

void QuorvinStore::moveLegacyCopiesOutOfBackup() {
  const fs::path mainFolder = fileURL_.parent_path().lexically_normal();
  for (const UnreadableCopy& c : unreadableCopies()) {
    if (c.url.parent_path().lexically_normal() != mainFolder) continue;
    prepareHistoryFolder();
    murvel::moveNoReplace(c.url, historyFolder() / c.url.filename());
  }
}

}  // namespace quorvin
