/*
 * Stores finished dictations and learned words for another process to collect. Each item becomes a
 * file named by its kind and id, so appending the same id again replaces the earlier file, and
 * removal needs only the ids. Reading deletes nothing: a consumer reads, takes over the items and
 * then removes their ids, or it gets them again next time. A notification follows each successful
 * write.
 */
#include "kit/core/link/keyboard_inbox.h"

#include <algorithm>

#include <sys/stat.h>

#include "base/atomic_file.h"
#include "base/json.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/link/darwin_notification.h"

namespace quorvin {

namespace fs = std::filesystem;
namespace json = murvel::json;
using KeyboardBridge::Json;

namespace {

std::optional<Json> readJson(const fs::path& path) {
  try {
    auto text = murvel::readFile(path, 64u * 1024u * 1024u);
    if (!text) return std::nullopt;
    return json::parse(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

murvel::Uuid uuidField(const Json& o) { return json::Coder<murvel::Uuid>::decode(json::requiredValue(o, "id"), "id"); }

}  // namespace

Json KeyboardInboxEntry::toJson() const {
  Json j = {{"id", id.str()},
            {"text", text},
            {"original", original},
            {"duration", duration},
            {"createdAt", KeyboardBridge::encodeDate(createdAt)}};
  // Unset optional fields are left out of the object instead of being written as null.
  if (profileID) j["profileID"] = *profileID;
  if (audioFileName) j["audioFileName"] = *audioFileName;
  if (tone) j["tone"] = std::string(rawValue(*tone));
  return j;
}

KeyboardInboxEntry KeyboardInboxEntry::fromJson(const Json& j) {
  const Json& o = json::asObject(j, "inbox entry");
  KeyboardInboxEntry e;
  e.id = uuidField(o);
  e.text = json::requiredField<std::string>(o, "text");
  e.original = json::requiredField<std::string>(o, "original");
  e.profileID = json::optionalField<std::string>(o, "profileID");
  e.duration = json::requiredField<double>(o, "duration");
  e.createdAt = KeyboardBridge::decodeDate(json::requiredValue(o, "createdAt"), "createdAt");
  e.audioFileName = json::optionalField<std::string>(o, "audioFileName");
  if (const Json* t = json::find(o, "tone"); t && t->is_string()) e.tone = toneFromRaw(t->get<std::string>());
  return e;
}

Json KeyboardLearnedWord::toJson() const {
  return {{"id", id.str()}, {"spoken", spoken}, {"written", written}, {"at", KeyboardBridge::encodeDate(at)}};
}

KeyboardLearnedWord KeyboardLearnedWord::fromJson(const Json& j) {
  const Json& o = json::asObject(j, "learned word");
  // Fills the struct by position: id, spoken, written, at. Swapping the two string members in the
  // declaration would still compile and would exchange their values.
  return {uuidField(o), json::requiredField<std::string>(o, "spoken"), json::requiredField<std::string>(o, "written"),
          KeyboardBridge::decodeDate(json::requiredValue(o, "at"), "at")};
}

// Chooses the base directory as KeyboardChannel::shared does, so the inbox and channel folders lie
// side by side.
KeyboardInbox KeyboardInbox::shared() {
  if (auto container = AppConfig::appGroupContainer()) return KeyboardInbox(*container);
  return KeyboardInbox(AppConfig::applicationSupport() / std::string(AppConfig::fallbackFolderName()));
}

const std::string& KeyboardInbox::notification() {
  // Built at the first call and kept for the life of the process; the initialization of a local
  // static is thread-safe.
  static const std::string n = AppConfig::bundleID() + ".keyboard.inbox";
  return n;
}

// A folder that cannot be made, a number that is not finite and a failed write end alike: a log
// note, false, and no notification.
bool KeyboardInbox::writeItem(const Json& value, const std::string& fileName) const {
  bool written = false;
  bool folderReady = true;
  try {
    AppConfig::ensureFolder(folder());
  } catch (const murvel::FileError&) {
    folderReady = false;
  }
  if (folderReady) {
    // Dictated text: the folder is the user's alone.
    ::chmod(folder().c_str(), 0700);
    try {
      // A NaN duration would be written as null, and fromJson, which requires a number there,
      // would then reject the entry.
      if (json::allFinite(value)) {
        murvel::writeFileAtomically(folder() / fileName, value.dump(), 0600);
        written = true;
      }
    } catch (const std::exception&) {
    }
  }
  if (!written) {
    Diagnostics::noteShared("Tastatur-Eingang: Schreiben fehlgeschlagen");
    return false;
  }
  DarwinNotification::post(notification());
  return true;
}

bool KeyboardInbox::append(const KeyboardInboxEntry& entry) const {
  return writeItem(entry.toJson(), "entry-" + entry.id.str() + ".json");
}

bool KeyboardInbox::append(const KeyboardLearnedWord& word) const {
  return writeItem(word.toJson(), "word-" + word.id.str() + ".json");
}

std::vector<fs::path> KeyboardInbox::listed(const std::string& prefix) const {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder(), ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    // The prefix keeps the two kinds apart, as both lie in the same folder.
    if (name.rfind(prefix, 0) == 0 && p.extension() == ".json") out.push_back(p);
  }
  return out;
}

std::vector<KeyboardInboxEntry> KeyboardInbox::read() const {
  std::vector<KeyboardInboxEntry> out;
  for (const fs::path& p : listed("entry-")) {
    auto j = readJson(p);
    if (!j) continue;
    try {
      out.push_back(KeyboardInboxEntry::fromJson(*j));
    } catch (const std::exception&) {
      // Left on disk until the inbox is cleared.
    }
  }
  // Directory order is unspecified, so the dates set the order: oldest first, with equal dates
  // left as listed.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
  return out;
}

std::vector<KeyboardLearnedWord> KeyboardInbox::readLearnedWords() const {
  std::vector<KeyboardLearnedWord> out;
  for (const fs::path& p : listed("word-")) {
    // A file that cannot be read or decoded is skipped, and the other words still come through.
    auto j = readJson(p);
    if (!j) continue;
    try {
      out.push_back(KeyboardLearnedWord::fromJson(*j));
    } catch (const std::exception&) {
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  return out;
}

void KeyboardInbox::remove(const std::set<murvel::Uuid>& entryIDs) const {
  std::error_code ec;
  // A missing file is not an error, and other errors are dropped: an item whose file could not be
  // deleted turns up again in the next read.
  for (const murvel::Uuid& id : entryIDs) fs::remove(folder() / ("entry-" + id.str() + ".json"), ec);
}

void KeyboardInbox::removeLearnedWords(const std::set<murvel::Uuid>& ids) const {
  std::error_code ec;
  for (const murvel::Uuid& id : ids) fs::remove(folder() / ("word-" + id.str() + ".json"), ec);
}

void KeyboardInbox::clear() const {
  std::error_code ec;
  // Takes both kinds of item, and also files that read could not decode. writeItem prepares the
  // folder again before its next write.
  fs::remove_all(folder(), ec);
}

}  // namespace quorvin
