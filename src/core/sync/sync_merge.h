// Merging a sync packet into the local workspace. Additions from both sides are united;
// deletions are tombstones that win over items and never expire (a re-added item with a
// deleted key is removed again at the next merge: the file format shared with the kit has
// no deletion times). For an item on both sides the local one stays, except that a mode
// unites the application identifiers and a vocabulary-only term takes a remote spoken form.
// Texts are compared by their NFC forms (canonical equivalence).
#pragma once

#include <string>
#include <string_view>

#include "core/sync/sync_packet.h"
#include "core/workspace/workspace_data.h"

namespace murvel {

struct MurvelSyncMergeStats {
  int addedModes = 0;
  int updatedModes = 0;  // local modes whose application list changed
  int addedDictionaryEntries = 0;  // appended, plus vocabulary-only terms that got a spoken form
  int addedSnippets = 0;
  int removedItems = 0;  // local items removed by tombstones

  bool hasChanges() const {
    return addedModes > 0 || updatedModes > 0 || addedDictionaryEntries > 0 || addedSnippets > 0 || removedItems > 0;
  }
  bool operator==(const MurvelSyncMergeStats&) const = default;
};

struct MurvelSyncMergeResult {
  MurvelWorkspaceData workspace;
  MurvelSyncMergeStats stats;
};

namespace MurvelSyncEngine {

// Split at white space and line breaks, joined with one space, lower-cased, NFC.
std::string normalizeKey(std::string_view text);

// A pure function of its arguments; cannot fail; any thread.
MurvelSyncMergeResult merge(const MurvelWorkspaceData& local, const MurvelSyncPacket& remote);

}  // namespace MurvelSyncEngine

}  // namespace murvel
