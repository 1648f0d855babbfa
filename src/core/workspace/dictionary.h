// Personal dictionary entries (spoken form -> written form) and voice snippets
// (spoken trigger -> prepared text), with the starter content of a new workspace.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/uuid.h"
#include "core/workspace/hash_combine.h"

namespace murvel {

struct DictionaryEntry {
  Uuid id;
  std::string spoken;   // what the recogniser produces; empty for a vocabulary-only term
  std::string written;  // how the term is written

  // Four entries with UUIDs made once per process.
  static const std::vector<DictionaryEntry>& starterEntries();

  // Strict: "id", "spoken" and "written" must all be present with their types.
  static DictionaryEntry fromJson(const json::Json& obj);
  json::Json toJson() const;

  bool operator==(const DictionaryEntry&) const = default;
};

struct VoiceSnippet {
  Uuid id;
  std::string trigger;    // spoken trigger phrase
  std::string expansion;  // replaces the trigger; may span lines
  bool isEnabled = true;  // disabled snippets are ignored by clean-up and refinement

  // Two enabled snippets with UUIDs made once per process.
  static const std::vector<VoiceSnippet>& starterSnippets();

  // Strict: "id", "trigger", "expansion" and "isEnabled" must all be present.
  static VoiceSnippet fromJson(const json::Json& obj);
  json::Json toJson() const;

  bool operator==(const VoiceSnippet&) const = default;
};

}  // namespace murvel

template <>
struct std::hash<murvel::DictionaryEntry> {
  size_t operator()(const murvel::DictionaryEntry& e) const noexcept {
    return murvel::hashAll(e.id, e.spoken, e.written);
  }
};

template <>
struct std::hash<murvel::VoiceSnippet> {
  size_t operator()(const murvel::VoiceSnippet& s) const noexcept {
    return murvel::hashAll(s.id, s.trigger, s.expansion, s.isEnabled);
  }
};
