// Where the sync file lives and the sync operations on it.
//
// The sync file lives in a folder that a file-sync service keeps in step between the
// user's machines: the folder set by the user, else the first existing of ~/Nextcloud,
// ~/Dropbox and ~/Sync (Syncthing); the file is "<folder>/Murvel/murvel-sync-v1.json".
// Readers and writers coordinate through an flock on ".murvel-sync-v1.json.lock" beside it;
// a pass holds the lock exclusively from reading the file to the atomic write of the
// merged result. A sync file that cannot be read or decoded is never overwritten: the
// pass sets it aside as "murvel-sync-v1.unreadable-<unix seconds>.json" and fails.
// Files over 16 MB are refused unread. A pass follows no link: a "Murvel" folder, sync
// file or lock file that is one (anyone who shares the cloud folder can make it) fails
// the pass before anything is read or written through it.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <variant>

#include "base/iso_date.h"
#include "core/sync/sync_error.h"
#include "core/sync/sync_merge.h"
#include "core/sync/sync_packet.h"

namespace murvel {

class MurvelSyncDestination {
public:
  enum class Kind { chosenFolder, serviceFolder, unavailable };

  static MurvelSyncDestination chosenFolder(std::filesystem::path syncFile);
  static MurvelSyncDestination serviceFolder(std::string service, std::filesystem::path syncFile);
  static MurvelSyncDestination unavailable();

  Kind kind() const { return kind_; }
  // "<service or folder name> · Murvel", or "Kein Sync-Ordner eingerichtet" while no synced
  // folder is confirmed.
  std::string label() const;
  // The sync file; none when unavailable.
  const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

  bool operator==(const MurvelSyncDestination&) const = default;

private:
  Kind kind_ = Kind::unavailable;
  std::string service_;
  std::optional<std::filesystem::path> fileURL_;
};

struct MurvelSyncResult {
  MurvelWorkspaceData workspace;  // the merged workspace
  MurvelSyncMergeStats stats;
  MurvelSyncPacket packet;        // as written
};

using MurvelSyncOutcome = std::variant<MurvelSyncResult, SyncError>;

namespace MurvelSyncEngine {

constexpr std::uintmax_t maxSyncFileBytes = 16u * 1024u * 1024u;

// Where to look: the user's chosen cloud folder (used only when it exists) and the home
// folder that holds the services' default folders. Creates nothing, never fails.
struct DestinationLookup {
  std::optional<std::filesystem::path> chosenFolder;
  std::optional<std::filesystem::path> home;  // default: the user's home
};
MurvelSyncDestination defaultDestination(const DestinationLookup& lookup = {});

// One pass: read the file under an exclusive lock, merge, write the new packet (device
// name, `now`) and release; stale temporary files of earlier passes go first. Without a
// file the workspace stays as it is. Throws SyncError; the caller's workspace and the
// file stay as they were.
MurvelSyncResult synchronize(const MurvelWorkspaceData& workspace, const std::filesystem::path& fileURL,
                             const std::string& deviceName, TimePoint now = std::chrono::system_clock::now());

// Runs a pass on a thread of its own and hands the outcome to `completion` on that
// thread. Returns at once; the future becomes ready after `completion` returned. Callers
// start one pass at a time.
std::shared_future<void> synchronizeInBackground(MurvelWorkspaceData workspace, std::filesystem::path fileURL,
                                                 std::string deviceName,
                                                 std::function<void(MurvelSyncOutcome)> completion);

// The packet at `fileURL` (a file the user picked), none when there is no file. Takes the
// shared lock only where a lock file is already there. Refuses (SyncError) files over
// 16 MB, truncated or non-JSON files and JSON that is not a packet. Never changes the file.
std::optional<MurvelSyncPacket> readCoordinatedPacket(const std::filesystem::path& fileURL);

// Writes the packet atomically, creating the folder; under the lock where a lock file is
// already there. Throws SyncError.
void writeCoordinatedPacket(const MurvelSyncPacket& packet, const std::filesystem::path& fileURL);

}  // namespace MurvelSyncEngine

}  // namespace murvel
