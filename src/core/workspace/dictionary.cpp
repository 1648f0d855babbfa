#include "core/workspace/dictionary.h"

namespace murvel {

const std::vector<DictionaryEntry>& DictionaryEntry::starterEntries() {
  static const std::vector<DictionaryEntry> entries{
      {Uuid::random(), "murvell", "Murvel"},
      {Uuid::random(), "kel maris", "Kelmaris"},
      {Uuid::random(), "", "DSGVO"},
      {Uuid::random(), "", "GNOME"},
  };
  return entries;
}

DictionaryEntry DictionaryEntry::fromJson(const json::Json& obj) {
  json::asObject(obj, "dictionary entry");
  return {json::requiredField<Uuid>(obj, "id"), json::requiredField<std::string>(obj, "spoken"),
          json::requiredField<std::string>(obj, "written")};
}

json::Json DictionaryEntry::toJson() const {
  return {{"id", json::encode(id)}, {"spoken", spoken}, {"written", written}};
}

const std::vector<VoiceSnippet>& VoiceSnippet::starterSnippets() {
  static const std::vector<VoiceSnippet> snippets{
      {Uuid::random(), "meine grüße", "Beste Grüße\nJara", true},
      {Uuid::random(), "kurzer hinweis", "Kurzer Hinweis: Das läuft zu 100 % lokal auf dem Gerät.", true},
  };
  return snippets;
}

VoiceSnippet VoiceSnippet::fromJson(const json::Json& obj) {
  json::asObject(obj, "snippet");
  return {json::requiredField<Uuid>(obj, "id"), json::requiredField<std::string>(obj, "trigger"),
          json::requiredField<std::string>(obj, "expansion"), json::requiredField<bool>(obj, "isEnabled")};
}

json::Json VoiceSnippet::toJson() const {
  return {{"id", json::encode(id)}, {"trigger", trigger}, {"expansion", expansion}, {"isEnabled", isEnabled}};
}

}  // namespace murvel
