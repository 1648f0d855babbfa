// The sync file's document: modes, dictionary, snippets and the three deletion lists,
// shared with the kit's own codec.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_date.h"
#include "base/json.h"
#include "core/workspace/dictionary.h"
#include "core/workspace/mode.h"

namespace murvel {

struct MurvelWorkspaceData;

struct MurvelSyncPacket {
  static constexpr std::int64_t currentSchemaVersion = 1;
  static constexpr std::string_view fileName = "murvel-sync-v1.json";
  // The name the manual export proposes.
  static constexpr std::string_view exportFileName = "Murvel-Sync.murvel.json";

  std::int64_t schemaVersion = currentSchemaVersion;
  std::string deviceName;  // for information only
  TimePoint updatedAt;
  std::vector<MurvelMode> modes;
  std::vector<DictionaryEntry> dictionary;
  std::vector<VoiceSnippet> snippets;
  std::vector<std::string> deletedModeIDs;
  std::vector<std::string> deletedDictionaryKeys;
  std::vector<std::string> deletedSnippetTriggers;

  // The packet of a workspace: lists as they stand; settings, history and meetings never
  // enter it. The date is kept in whole seconds, as the file holds it.
  static MurvelSyncPacket fromWorkspace(const MurvelWorkspaceData& workspace, std::string deviceName,
                                        TimePoint updatedAt);

  // deviceName and updatedAt are required; the rest default (schema 1, empty lists);
  // null counts as absent; elements decode strictly. Throws json::DecodeError.
  static MurvelSyncPacket fromJson(const json::Json& obj);
  // All nine keys, always.
  json::Json toJson() const;

  bool operator==(const MurvelSyncPacket&) const = default;
};

}  // namespace murvel
