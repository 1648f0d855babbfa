#include "kit/core/store/sync_bridge.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "base/atomic_file.h"
#include "base/file_lock.h"
#include "base/characters.h"
#include "base/text.h"
#include "base/xdg.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/store/store_files.h"

namespace quorvin {

namespace fs = std::filesystem;
namespace mj = murvel::json;
namespace text = murvel::text;
using kitjson::Json;
using kitjson::phraseKey;

namespace {

constexpr std::uintmax_t kMaxSyncBytes = 64u * 1024u * 1024u;

// The sync file accepts dates in whole seconds only.
TimePoint strictDate(const Json& o, std::string_view key) {
  std::string s = mj::requiredField<std::string>(o, key);
  auto t = murvel::parseIsoDate(s);
  if (!t || s.find('.') != std::string::npos) throw mj::DecodeError("malformed date in \"" + std::string(key) + "\"");
  return *t;
}

std::optional<std::vector<std::string>> optionalStrings(const Json& o, const char* key) {
  const Json* v = mj::find(o, key);
  if (!v) return std::nullopt;
  return mj::stringList(*v, key);
}

Tone toneOfInstruction(const std::string& instruction) {
  std::string lower = text::lowercased(instruction);
  auto has = [&](const char* w) { return lower.find(w) != std::string::npos; };
  if (has("polite") || has("mail")) return Tone::polite;
  if (has("casual") || has("chat")) return Tone::casual;
  return Tone::clear;
}

bool keyIn(const std::set<std::string>& keys, const std::string& key) { return keys.count(text::nfc(key)) > 0; }
void addKey(std::set<std::string>& keys, const std::string& key) { keys.insert(text::nfc(key)); }


}  // namespace

std::string MurvelSyncBridge::icloudContainerID() { return "iCloud." + AppConfig::bundleID(); }

Json MurvelSyncBridge::Packet::toJson() const {
  Json modeList = Json::array(), dictList = Json::array(), snippetList = Json::array();
  for (const SyncMode& m : modes)
    modeList.push_back({{"id", m.id},
                        {"name", m.name},
                        {"shortLabel", m.shortLabel},
                        {"icon", m.icon},
                        {"description", m.description},
                        {"instruction", m.instruction},
                        {"appBundleIDs", m.appBundleIDs},
                        {"isBuiltIn", m.isBuiltIn}});
  for (const SyncDictionaryEntry& e : dictionary)
    dictList.push_back({{"id", e.id.str()}, {"spoken", e.spoken}, {"written", e.written}});
  for (const SyncSnippet& s : snippets)
    snippetList.push_back({{"id", s.id.str()}, {"trigger", s.trigger}, {"expansion", s.expansion}, {"isEnabled", s.isEnabled}});
  Json j = {{"schemaVersion", schemaVersion}, {"deviceName", deviceName}, {"updatedAt", kitjson::encodeDate(updatedAt)},
            {"modes", modeList},             {"dictionary", dictList},  {"snippets", snippetList}};
  if (deletedDictionaryKeys) j["deletedDictionaryKeys"] = *deletedDictionaryKeys;
  if (deletedSnippetTriggers) j["deletedSnippetTriggers"] = *deletedSnippetTriggers;
  if (deletedModeIDs) j["deletedModeIDs"] = *deletedModeIDs;
  return j;
}

MurvelSyncBridge::Packet MurvelSyncBridge::Packet::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "packet");
  Packet p;
  p.schemaVersion = mj::requiredField<std::int64_t>(o, "schemaVersion");
  p.deviceName = mj::requiredField<std::string>(o, "deviceName");
  p.updatedAt = strictDate(o, "updatedAt");
  p.modes = mj::decodeList<SyncMode>(mj::requiredValue(o, "modes"), "modes", [](const Json& e) {
    const Json& m = mj::asObject(e, "mode");
    return SyncMode{mj::requiredField<std::string>(m, "id"),
                    mj::requiredField<std::string>(m, "name"),
                    mj::requiredField<std::string>(m, "shortLabel"),
                    mj::requiredField<std::string>(m, "icon"),
                    mj::requiredField<std::string>(m, "description"),
                    mj::requiredField<std::string>(m, "instruction"),
                    mj::stringList(mj::requiredValue(m, "appBundleIDs"), "appBundleIDs"),
                    mj::requiredField<bool>(m, "isBuiltIn")};
  });
  p.dictionary = mj::decodeList<SyncDictionaryEntry>(mj::requiredValue(o, "dictionary"), "dictionary", [](const Json& e) {
    const Json& d = mj::asObject(e, "entry");
    return SyncDictionaryEntry{mj::requiredField<Uuid>(d, "id"), mj::requiredField<std::string>(d, "spoken"),
                               mj::requiredField<std::string>(d, "written")};
  });
  p.snippets = mj::decodeList<SyncSnippet>(mj::requiredValue(o, "snippets"), "snippets", [](const Json& e) {
    const Json& s = mj::asObject(e, "snippet");
    return SyncSnippet{mj::requiredField<Uuid>(s, "id"), mj::requiredField<std::string>(s, "trigger"),
                       mj::requiredField<std::string>(s, "expansion"), mj::requiredField<bool>(s, "isEnabled")};
  });
  p.deletedDictionaryKeys = optionalStrings(o, "deletedDictionaryKeys");
  p.deletedSnippetTriggers = optionalStrings(o, "deletedSnippetTriggers");
  p.deletedModeIDs = optionalStrings(o, "deletedModeIDs");
  return p;
}

MurvelSyncBridge::Packet MurvelSyncBridge::Packet::decode(std::string_view t) { return fromJson(mj::parse(t)); }
std::string MurvelSyncBridge::Packet::encode() const { return mj::dump(toJson()); }

std::optional<fs::path> MurvelSyncBridge::defaultSyncFileURL(const std::optional<fs::path>& chosenFolder) {
  std::error_code ec;
  auto inFolder = [](const fs::path& folder) { return folder / "Murvel" / fileName; };
  if (chosenFolder) {
    if (fs::is_directory(*chosenFolder, ec)) return inFolder(*chosenFolder);
    return std::nullopt;
  }
  for (const char* name : {"Nextcloud", "Dropbox", "Sync"})
    if (fs::exists(murvel::xdg::home() / name, ec)) return inFolder(murvel::xdg::home() / name);
  return std::nullopt;
}

fs::path MurvelSyncBridge::lockFileURL(const fs::path& fileURL) {
  return fileURL.parent_path() / ("." + fileURL.filename().string() + ".lock");
}

MurvelSyncBridge::Packet MurvelSyncBridge::makePacket(const QuorvinData& data, const std::string& deviceName,
                                                      const std::optional<Packet>& existing, TimePoint now) {
  Packet p = existing ? *existing : Packet{};
  std::set<std::string> pairs;
  for (const SyncDictionaryEntry& e : p.dictionary) addKey(pairs, phraseKey(e.written) + "|" + phraseKey(e.spoken));
  for (const Word& w : data.words) {
    if (w.fromContacts || phraseKey(w.text).empty()) continue;
    std::string pair = phraseKey(w.text) + "|" + phraseKey(w.heard.value_or(""));
    if (keyIn(pairs, pair)) continue;
    p.dictionary.push_back({w.id, w.heard.value_or(""), w.text});
    addKey(pairs, pair);
  }
  std::set<std::string> triggers;
  for (const SyncSnippet& s : p.snippets) addKey(triggers, phraseKey(s.trigger));
  for (const Snippet& s : data.snippets) {
    std::string key = phraseKey(s.trigger);
    if (key.empty() || keyIn(triggers, key)) continue;
    p.snippets.push_back({s.id, s.trigger, s.expansion, true});
    addKey(triggers, key);
  }
  std::set<std::string> ids;
  for (const SyncMode& m : p.modes) ids.insert(m.id);
  for (const Profile& prof : data.profiles) {
    if (prof.isStarter || ids.count(prof.id)) continue;
    p.modes.push_back({prof.id, prof.name, text::uppercased(text::graphemePrefix(prof.name, 6)), "sparkles", prof.summary(),
                       "Tone: " + std::string(rawValue(prof.tone)), prof.appBundleIDs, false});
    ids.insert(prof.id);
  }
  p.schemaVersion = 1;
  p.deviceName = deviceName;
  p.updatedAt = murvel::wholeSeconds(now);
  return p;
}

MurvelSyncBridge::MergeResult MurvelSyncBridge::merge(const Packet& packet, QuorvinData& data, TimePoint now) {
  MergeResult result;
  if (packet.deletedDictionaryKeys && !packet.deletedDictionaryKeys->empty()) {
    std::set<std::string> gone;
    for (const std::string& k : *packet.deletedDictionaryKeys) addKey(gone, phraseKey(k));
    std::erase_if(data.words, [&](const Word& w) { return !w.fromContacts && keyIn(gone, phraseKey(w.text)); });
  }
  if (packet.deletedSnippetTriggers) {
    std::set<std::string> gone;
    for (const std::string& t : *packet.deletedSnippetTriggers) addKey(gone, phraseKey(t));
    std::erase_if(data.snippets, [&](const Snippet& s) { return keyIn(gone, phraseKey(s.trigger)); });
  }
  if (packet.deletedModeIDs) {
    std::set<std::string> gone(packet.deletedModeIDs->begin(), packet.deletedModeIDs->end());
    std::erase_if(data.profiles, [&](const Profile& p) { return !p.isStarter && gone.count(p.id); });
  }

  std::set<std::string> wordKeys;
  for (const Word& w : data.words) addKey(wordKeys, phraseKey(w.text));
  for (const SyncDictionaryEntry& e : packet.dictionary) {
    std::string written = text::trimmed(e.written);
    std::string key = phraseKey(written);
    if (key.empty() || keyIn(wordKeys, key)) continue;
    std::string heard = text::trimmed(e.spoken);
    data.words.push_back(Word{e.id, written, false, heard.empty() ? std::nullopt : std::optional<std::string>(heard),
                              murvel::wholeSeconds(now)});
    addKey(wordKeys, key);
    ++result.addedWords;
  }

  for (const SyncSnippet& s : packet.snippets) {
    if (!s.isEnabled) continue;
    if (std::any_of(data.snippets.begin(), data.snippets.end(), [&](const Snippet& x) { return x.id == s.id; })) continue;
    if (Snippets::validate(s.trigger, s.expansion, s.id, data.snippets, data.words)) continue;
    data.snippets.push_back({s.id, s.trigger, s.expansion});
    ++result.addedSnippets;
  }

  long custom = std::count_if(data.profiles.begin(), data.profiles.end(), [](const Profile& p) { return !p.isStarter; });
  long room = std::max<long>(0, Profile::maxCustom - custom);
  std::set<std::string> ids, names;
  for (const Profile& p : data.profiles) {
    ids.insert(p.id);
    addKey(names, phraseKey(p.name));
  }
  for (const SyncMode& m : packet.modes) {
    if (m.isBuiltIn || room == 0 || ids.count(m.id) || keyIn(names, phraseKey(m.name))) continue;
    data.profiles.push_back(Profile{m.id, m.name, toneOfInstruction(m.instruction), Goal::insert, "de-DE", false,
                                    m.appBundleIDs, std::nullopt, true, {}});
    ids.insert(m.id);
    addKey(names, phraseKey(m.name));
    --room;
    ++result.addedProfiles;
  }
  return result;
}

MurvelSyncBridge::MergeResult MurvelSyncBridge::synchronize(QuorvinData& data, const fs::path& fileURL,
                                                            const std::string& deviceName) {
  // Whoever shares the cloud folder could replace the folder or the file by a link to
  // anywhere: neither is followed.
  murvel::xdg::refuseLinkedFolder(fileURL.parent_path());
  murvel::xdg::ensureFolder(fileURL.parent_path(), 0700);
  murvel::xdg::refuseLinkedFolder(fileURL.parent_path());
  // One lock from reading to writing: a change another writer makes cannot slip in between.
  murvel::FileLock lock(lockFileURL(fileURL), murvel::FileLock::Mode::exclusive);
  murvel::removeStaleTemporaryFilesOf(fileURL);  // of passes killed before their rename
  std::optional<Packet> existing;
  MergeResult result;
  if (auto bytes = murvel::readFile(fileURL, kMaxSyncBytes, false)) {
    existing = Packet::decode(*bytes);
    result = merge(*existing, data);
  }
  Packet out = makePacket(data, deviceName, existing);
  murvel::writeFileAtomically(fileURL, out.encode(), 0600);
  return result;
}

}  // namespace quorvin
