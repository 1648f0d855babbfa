#include "core/workspace/workspace_data.h"

namespace murvel {

namespace {

template <class T>
json::Json encodeList(const std::vector<T>& items) {
  json::Json a = json::Json::array();
  for (const auto& item : items) a.push_back(item.toJson());
  return a;
}

}  // namespace

MurvelWorkspaceData MurvelWorkspaceData::fromJson(const json::Json& obj) {
  json::asObject(obj, "workspace");
  MurvelWorkspaceData w;
  w.schemaVersion = json::field<std::int64_t>(obj, "schemaVersion", w.schemaVersion);
  if (const json::Json* s = json::find(obj, "settings")) w.settings = MurvelSettings::fromJson(*s);
  w.modes = json::listField<MurvelMode>(obj, "modes", std::move(w.modes), MurvelMode::fromJson);
  w.dictionary = json::listField<DictionaryEntry>(obj, "dictionary", std::move(w.dictionary), DictionaryEntry::fromJson);
  w.snippets = json::listField<VoiceSnippet>(obj, "snippets", std::move(w.snippets), VoiceSnippet::fromJson);
  w.history = json::listField<DictationRecord>(obj, "history", {}, DictationRecord::fromJson);
  w.meetings = json::listField<MeetingRecord>(obj, "meetings", {}, MeetingRecord::fromJson);
  auto strings = [&](const char* key) {
    const json::Json* v = json::find(obj, key);
    return v ? json::stringList(*v, key) : std::vector<std::string>{};
  };
  w.deletedModeIDs = strings("deletedModeIDs");
  w.deletedDictionaryKeys = strings("deletedDictionaryKeys");
  w.deletedSnippetTriggers = strings("deletedSnippetTriggers");
  return w;
}

json::Json MurvelWorkspaceData::toJson() const {
  // Assigned one by one: an initialiser list would copy every encoded list once more.
  json::Json j = json::Json::object();
  j["schemaVersion"] = schemaVersion;
  j["settings"] = settings.toJson();
  j["modes"] = encodeList(modes);
  j["dictionary"] = encodeList(dictionary);
  j["snippets"] = encodeList(snippets);
  j["history"] = encodeList(history);
  j["meetings"] = encodeList(meetings);
  j["deletedModeIDs"] = deletedModeIDs;
  j["deletedDictionaryKeys"] = deletedDictionaryKeys;
  j["deletedSnippetTriggers"] = deletedSnippetTriggers;
  return j;
}

void MurvelWorkspaceData::insertDictation(DictationRecord record) {
  history.insert(history.begin(), std::move(record));
  if (history.size() > historyLimit) history.resize(historyLimit);
}

}  // namespace murvel
