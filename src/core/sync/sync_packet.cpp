#include "core/sync/sync_packet.h"

#include "core/workspace/workspace_data.h"

namespace murvel {

namespace {

template <class T>
json::Json encodeList(const std::vector<T>& items) {
  json::Json a = json::Json::array();
  for (const auto& item : items) a.push_back(item.toJson());
  return a;
}

std::vector<std::string> strings(const json::Json& obj, const char* key) {
  const json::Json* v = json::find(obj, key);
  return v ? json::stringList(*v, key) : std::vector<std::string>{};
}

}  // namespace

MurvelSyncPacket MurvelSyncPacket::fromWorkspace(const MurvelWorkspaceData& w, std::string deviceName,
                                                 TimePoint updatedAt) {
  return {currentSchemaVersion, std::move(deviceName), wholeSeconds(updatedAt), w.modes, w.dictionary, w.snippets,
          w.deletedModeIDs,     w.deletedDictionaryKeys, w.deletedSnippetTriggers};
}

MurvelSyncPacket MurvelSyncPacket::fromJson(const json::Json& obj) {
  json::asObject(obj, "sync packet");
  MurvelSyncPacket p;
  p.schemaVersion = json::field<std::int64_t>(obj, "schemaVersion", currentSchemaVersion);
  p.deviceName = json::requiredField<std::string>(obj, "deviceName");
  p.updatedAt = json::requiredField<TimePoint>(obj, "updatedAt");
  p.modes = json::listField<MurvelMode>(obj, "modes", {}, MurvelMode::fromJson);
  p.dictionary = json::listField<DictionaryEntry>(obj, "dictionary", {}, DictionaryEntry::fromJson);
  p.snippets = json::listField<VoiceSnippet>(obj, "snippets", {}, VoiceSnippet::fromJson);
  p.deletedModeIDs = strings(obj, "deletedModeIDs");
  p.deletedDictionaryKeys = strings(obj, "deletedDictionaryKeys");
  p.deletedSnippetTriggers = strings(obj, "deletedSnippetTriggers");
  return p;
}

json::Json MurvelSyncPacket::toJson() const {
  return {{"schemaVersion", schemaVersion},
          {"deviceName", deviceName},
          {"updatedAt", json::encode(updatedAt)},
          {"modes", encodeList(modes)},
          {"dictionary", encodeList(dictionary)},
          {"snippets", encodeList(snippets)},
          {"deletedModeIDs", deletedModeIDs},
          {"deletedDictionaryKeys", deletedDictionaryKeys},
          {"deletedSnippetTriggers", deletedSnippetTriggers}};
}

}  // namespace murvel
