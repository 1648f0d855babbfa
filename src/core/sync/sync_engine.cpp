#include "core/sync/sync_engine.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "base/atomic_file.h"
#include "base/file_lock.h"
#include "base/json_fast_parse.h"
#include "base/set_aside.h"
#include "base/worker_threads.h"
#include "base/xdg.h"
#include "core/log.h"

namespace murvel {

namespace fs = std::filesystem;

MurvelSyncDestination MurvelSyncDestination::chosenFolder(fs::path syncFile) {
  MurvelSyncDestination d;
  d.kind_ = Kind::chosenFolder;
  // The label names the cloud folder that holds "Murvel/<file>".
  d.service_ = syncFile.parent_path().parent_path().filename().string();
  d.fileURL_ = std::move(syncFile);
  return d;
}

MurvelSyncDestination MurvelSyncDestination::serviceFolder(std::string service, fs::path syncFile) {
  MurvelSyncDestination d;
  d.kind_ = Kind::serviceFolder;
  d.service_ = std::move(service);
  d.fileURL_ = std::move(syncFile);
  return d;
}

MurvelSyncDestination MurvelSyncDestination::unavailable() { return MurvelSyncDestination(); }

std::string MurvelSyncDestination::label() const {
  if (kind_ == Kind::unavailable) return "Kein Sync-Ordner eingerichtet";
  return service_ + " · Murvel";
}

namespace MurvelSyncEngine {

namespace {

fs::path syncFileIn(const fs::path& cloudFolder) {
  return cloudFolder / "Murvel" / std::string(MurvelSyncPacket::fileName);
}

std::string shownName(const fs::path& file) { return file.filename().string(); }

// Reads and decodes without taking the lock (the caller holds it or cannot make it).
// Without `followLink` a link in place of the file is refused (readFailed, ELOOP).
std::optional<MurvelSyncPacket> readPacket(const fs::path& file, bool followLink) {
  std::optional<std::string> bytes;
  try {
    bytes = readFile(file, maxSyncFileBytes, followLink);
  } catch (const FileError& e) {
    throw SyncError::forRead(e.error(), shownName(file));
  }
  if (!bytes) return std::nullopt;
  json::Json document;
  try {
    document = json::parseFast(*bytes);
  } catch (const json::DecodeError&) {
    throw SyncError(SyncError::readCorrupt, shownName(file));
  }
  try {
    return MurvelSyncPacket::fromJson(document);
  } catch (const json::DecodeError&) {
    throw SyncError(SyncError::notAPacket, shownName(file));
  }
}

void ensureParentFolder(const fs::path& file) {
  try {
    xdg::ensureFolder(file.parent_path());
  } catch (const FileError& e) {
    throw SyncError::forWrite(e.error(), shownName(file));
  }
}

// The product's folder inside the cloud folder, made when missing. Others who share the
// cloud folder can replace it (or the sync file) by a link to anywhere: neither is followed.
void ensureSyncFolder(const fs::path& file) {
  try {
    xdg::refuseLinkedFolder(file.parent_path());
    xdg::ensureFolder(file.parent_path());
    xdg::refuseLinkedFolder(file.parent_path());
  } catch (const FileError& e) {
    throw SyncError::forWrite(e.error(), shownName(file));
  }
}

void writePacket(const MurvelSyncPacket& packet, const fs::path& file) {
  std::string bytes;
  try {
    bytes = json::dump(packet.toJson());
  } catch (const json::EncodeError&) {
    throw SyncError(SyncError::writeFailed, shownName(file));
  }
  try {
    writeFileAtomically(file, bytes, 0600);
  } catch (const FileError& e) {
    throw SyncError::forWrite(e.error(), shownName(file));
  }
}

// Renames an unusable sync file aside so that nothing ever overwrites it.
void setAside(const fs::path& file) {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  SetAsideOutcome outcome = murvel::setAside(
      file,
      [&](int attempt) {
        return file.parent_path() /
               (file.stem().string() + ".unreadable-" + std::to_string(seconds + attempt) + file.extension().string());
      },
      100);
  if (outcome.kind == SetAsideOutcome::Kind::moved)
    logEvent("sync.setAside", {{"file", outcome.target.filename().string()}});
  else if (outcome.kind == SetAsideOutcome::Kind::failed)
    logEvent("sync.setAsideFailed", {{"errno", std::to_string(outcome.error)}});
}

}  // namespace

MurvelSyncDestination defaultDestination(const DestinationLookup& lookup) {
  std::error_code ec;
  if (lookup.chosenFolder) {
    // A chosen folder that is not there (an unmounted share) is no reason to sync elsewhere.
    if (fs::is_directory(*lookup.chosenFolder, ec))
      return MurvelSyncDestination::chosenFolder(syncFileIn(lookup.chosenFolder->lexically_normal()));
    return MurvelSyncDestination::unavailable();
  }
  const fs::path home = lookup.home ? *lookup.home : xdg::home();
  static constexpr std::array<std::pair<const char*, const char*>, 3> services{
      {{"Nextcloud", "Nextcloud"}, {"Dropbox", "Dropbox"}, {"Sync", "Syncthing"}}};
  for (const auto& [folder, service] : services)
    if (fs::exists(home / folder, ec)) return MurvelSyncDestination::serviceFolder(service, syncFileIn(home / folder));
  return MurvelSyncDestination::unavailable();
}

// Import and export work on a file the user picked: they coordinate with passes through
// the lock file where one is (the user picked a sync file), and leave none behind
// elsewhere. Whole-file reads and atomic writes need no lock of their own.
std::optional<MurvelSyncPacket> readCoordinatedPacket(const fs::path& fileURL) {
  std::error_code ec;
  if (!fs::exists(fileURL, ec)) return std::nullopt;
  std::optional<FileLock> lock;
  try {
    lock = FileLock::ifPresent(FileLock::lockFileFor(fileURL), FileLock::Mode::shared);
  } catch (const FileError& e) {
    // A file in a folder we may not write to (a read-only medium) is read unlocked.
    if (e.error() != EACCES && e.error() != EPERM && e.error() != EROFS)
      throw SyncError::forRead(e.error(), shownName(fileURL));
  }
  return readPacket(fileURL, true);
}

void writeCoordinatedPacket(const MurvelSyncPacket& packet, const fs::path& fileURL) {
  ensureParentFolder(fileURL);
  std::optional<FileLock> lock;
  try {
    lock = FileLock::ifPresent(FileLock::lockFileFor(fileURL), FileLock::Mode::exclusive);
  } catch (const FileError& e) {
    throw SyncError::forWrite(e.error(), shownName(fileURL));
  }
  writePacket(packet, fileURL);
}

MurvelSyncResult synchronize(const MurvelWorkspaceData& workspace, const fs::path& fileURL,
                             const std::string& deviceName, TimePoint now) {
  ensureSyncFolder(fileURL);
  std::optional<FileLock> lock;
  try {
    lock.emplace(FileLock::lockFileFor(fileURL), FileLock::Mode::exclusive);
  } catch (const FileError& e) {
    throw SyncError::forRead(e.error(), shownName(fileURL));
  }
  // A pass killed between its write and the rename leaves its temporary file, which the
  // cloud service then copies to every machine. Under the lock no pass of this machine is
  // writing; one of another machine is never an hour old.
  removeStaleTemporaryFilesOf(fileURL);

  std::optional<MurvelSyncPacket> remote;
  try {
    remote = readPacket(fileURL, false);
  } catch (const SyncError& e) {
    logEvent("sync.unreadable", {{"code", std::to_string(e.code())}, {"errno", std::to_string(e.systemError())}});
    // Only content that was judged unusable goes aside. A file that could not be read
    // (permissions, I/O) may be valid: it stays, and this pass fails without writing.
    const bool unusable =
        e.code() == SyncError::readCorrupt || e.code() == SyncError::notAPacket || e.code() == SyncError::readTooLarge;
    if (unusable) setAside(fileURL);
    throw;
  }

  MurvelSyncResult result{workspace, {}, {}};
  if (remote) {
    MurvelSyncMergeResult merged = merge(workspace, *remote);
    result.workspace = std::move(merged.workspace);
    result.stats = merged.stats;
  }
  result.packet = MurvelSyncPacket::fromWorkspace(result.workspace, deviceName, now);
  writePacket(result.packet, fileURL);
  return result;
}

std::shared_future<void> synchronizeInBackground(MurvelWorkspaceData workspace, fs::path fileURL,
                                                 std::string deviceName,
                                                 std::function<void(MurvelSyncOutcome)> completion) {
  auto finished = std::make_shared<std::promise<void>>();
  std::shared_future<void> done = finished->get_future().share();
  WorkerThreads::shared().start([workspace = std::move(workspace), fileURL = std::move(fileURL), deviceName = std::move(deviceName),
               completion = std::move(completion), finished]() mutable {
    std::optional<MurvelSyncOutcome> outcome;
    try {
      outcome.emplace(synchronize(workspace, fileURL, deviceName));
    } catch (const SyncError& e) {
      outcome.emplace(e);
    } catch (const std::exception&) {
      outcome.emplace(SyncError(SyncError::readFailed, shownName(fileURL)));
    }
    try {
      if (completion) completion(std::move(*outcome));
    } catch (...) {
      logEvent("sync.completionFailed");
    }
    finished->set_value();
  });
  return done;
}

}  // namespace MurvelSyncEngine

}  // namespace murvel
