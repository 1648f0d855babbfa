// The kit's side of the sync file shared with the desktop application: its packet,
// the merge into the kit's data and the packet written back. A whole pass holds one
// exclusive lock on the lock file beside the sync file from reading to writing, so
// that no other writer's change is lost in between.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/store/quorvin_data.h"

namespace quorvin {

class MurvelSyncBridge {
public:
  MurvelSyncBridge() = delete;

  static constexpr const char* fileName = "murvel-sync-v1.json";
  static std::string icloudContainerID();  // "iCloud." + the product identifier

  struct SyncMode {
    std::string id, name, shortLabel, icon, description, instruction;
    std::vector<std::string> appBundleIDs;
    bool isBuiltIn = false;
    bool operator==(const SyncMode&) const = default;
  };
  struct SyncDictionaryEntry {
    Uuid id;
    std::string spoken, written;
    bool operator==(const SyncDictionaryEntry&) const = default;
  };
  struct SyncSnippet {
    Uuid id;
    std::string trigger, expansion;
    bool isEnabled = true;
    bool operator==(const SyncSnippet&) const = default;
  };
  struct Packet {
    std::int64_t schemaVersion = 1;
    std::string deviceName;
    TimePoint updatedAt{};
    std::vector<SyncMode> modes;
    std::vector<SyncDictionaryEntry> dictionary;
    std::vector<SyncSnippet> snippets;
    std::optional<std::vector<std::string>> deletedDictionaryKeys;
    std::optional<std::vector<std::string>> deletedSnippetTriggers;
    std::optional<std::vector<std::string>> deletedModeIDs;

    bool operator==(const Packet&) const = default;
    kitjson::Json toJson() const;
    // Strict: a missing key, a wrong type or one bad element fails the whole packet.
    static Packet fromJson(const kitjson::Json& v);
    static Packet decode(std::string_view text);
    std::string encode() const;  // pretty-printed, sorted keys
  };
  struct MergeResult {
    int addedWords = 0, addedSnippets = 0, addedProfiles = 0;
    bool hasChanges() const { return addedWords > 0 || addedSnippets > 0 || addedProfiles > 0; }
    bool operator==(const MergeResult&) const = default;
  };

  // The sync file in the cloud-synced folder that the desktop application uses too:
  // <folder>/Murvel/murvel-sync-v1.json, the folder being `chosenFolder` or else the
  // first existing of ~/Nextcloud, ~/Dropbox, ~/Sync. Nothing without one.
  static std::optional<std::filesystem::path> defaultSyncFileURL(
      const std::optional<std::filesystem::path>& chosenFolder = std::nullopt);
  // ".<file name>.lock" beside the sync file, the lock every writer of it takes.
  static std::filesystem::path lockFileURL(const std::filesystem::path& fileURL);

  static Packet makePacket(const QuorvinData& data, const std::string& deviceName, const std::optional<Packet>& existing,
                           TimePoint now = std::chrono::system_clock::now());
  static MergeResult merge(const Packet& packet, QuorvinData& data, TimePoint now = std::chrono::system_clock::now());
  // Reads, merges into `data`, builds and writes the file under one exclusive lock.
  // Throws murvel::FileError or a JSON DecodeError; an unreadable file is never overwritten.
  // A linked "Murvel" folder, sync file or lock file is refused (FileError, ELOOP).
  static MergeResult synchronize(QuorvinData& data, const std::filesystem::path& fileURL, const std::string& deviceName);
};

}  // namespace quorvin
