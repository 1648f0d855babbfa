// The whole persistent state of the desktop application in one value, stored as the
// workspace file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "core/workspace/dictation_record.h"
#include "core/workspace/dictionary.h"
#include "core/workspace/meeting.h"
#include "core/workspace/mode.h"
#include "core/workspace/settings.h"

namespace murvel {

struct ResolvedMode {
  MurvelMode mode;
  bool autoMatched = false;  // found through the application or the browser's window title
};

struct MurvelWorkspaceData {
  static constexpr std::int64_t currentSchemaVersion = 2;
  static constexpr size_t historyLimit = 250;

  std::int64_t schemaVersion = currentSchemaVersion;  // carried through unchanged
  MurvelSettings settings;
  std::vector<MurvelMode> modes = MurvelMode::builtInModes();
  std::vector<DictionaryEntry> dictionary = DictionaryEntry::starterEntries();
  std::vector<VoiceSnippet> snippets = VoiceSnippet::starterSnippets();
  std::vector<DictationRecord> history;  // newest first, at most historyLimit
  std::vector<MeetingRecord> meetings;   // newest first
  // Tombstones of the sync: ids of deleted custom modes, trimmed lower-cased written
  // forms of deleted entries and triggers of deleted snippets.
  std::vector<std::string> deletedModeIDs;
  std::vector<std::string> deletedDictionaryKeys;
  std::vector<std::string> deletedSnippetTriggers;

  // Missing or null keys take the values of a new workspace; a present key is read
  // strictly, and any failure fails the whole document (DecodeError).
  static MurvelWorkspaceData fromJson(const json::Json& obj);
  // All ten keys, always.
  json::Json toJson() const;

  // Puts a new record at the front and drops the oldest beyond historyLimit.
  void insertDictation(DictationRecord record);

  // The mode for a dictation into the given application: an explicit assignment, then
  // keywords of a browser's window title, then the selected mode, the first mode and the
  // built-in standard mode.
  ResolvedMode resolvedMode(const std::optional<std::string>& appBundleID,
                            const std::optional<std::string>& windowTitle) const;

  // Application identifiers of web browsers (lower-case window classes), whose window
  // title is searched for web services.
  static const std::unordered_set<std::string_view>& browserBundleIDs();
  // The mode a browser window title suggests: keyword groups chat, mail, code, notes, in
  // that order, as plain substrings of the trimmed lower-cased title.
  static std::optional<std::string_view> browserContextModeID(const std::optional<std::string>& windowTitle);

  // Puts a new meeting at the front (meetings are kept newest first).
  void insertMeeting(MeetingRecord meeting) { meetings.insert(meetings.begin(), std::move(meeting)); }

  bool operator==(const MurvelWorkspaceData&) const = default;
};

}  // namespace murvel
