// What the sync commands ask of the sync folder: where it is, the pass, and the packet
// files the user exports and imports. The application uses CloudFolderSyncService (the
// sync engine on the confirmed cloud folder); tests use a fake, so that a pass can be
// held open while the workspace is edited.
#pragma once

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/sync/sync_engine.h"

namespace murvel {

class SyncService {
public:
  virtual ~SyncService() = default;

  // The destination of the confirmed folder (`confirmedFolder`), unavailable without one.
  virtual MurvelSyncDestination destination(const std::optional<std::filesystem::path>& confirmedFolder) = 0;
  // The cloud folder a pass would use if the user confirmed it; none when there is none.
  virtual std::optional<std::filesystem::path> proposedFolder() = 0;
  // The name of this machine written into packets.
  virtual std::string deviceName() = 0;
  // One pass off the main thread; the task resumes on the main thread with the outcome.
  virtual QCoro::Task<MurvelSyncOutcome> synchronize(MurvelWorkspaceData workspace, std::filesystem::path fileURL,
                                                     std::string deviceName) = 0;
  // The packet in a file the user picked; none when there is no file. The file may be
  // locked by a pass of another program, so the read waits off the main thread; the task
  // resumes on the main thread and throws SyncError.
  virtual QCoro::Task<std::optional<MurvelSyncPacket>> readPacket(std::filesystem::path fileURL) = 0;
  // Likewise for the write; throws SyncError.
  virtual QCoro::Task<> writePacket(MurvelSyncPacket packet, std::filesystem::path fileURL) = 0;
};

// The sync engine on this machine's cloud folder.
class CloudFolderSyncService : public SyncService {
public:
  MurvelSyncDestination destination(const std::optional<std::filesystem::path>& confirmedFolder) override;
  std::optional<std::filesystem::path> proposedFolder() override;
  std::string deviceName() override;
  QCoro::Task<MurvelSyncOutcome> synchronize(MurvelWorkspaceData workspace, std::filesystem::path fileURL,
                                             std::string deviceName) override;
  QCoro::Task<std::optional<MurvelSyncPacket>> readPacket(std::filesystem::path fileURL) override;
  QCoro::Task<> writePacket(MurvelSyncPacket packet, std::filesystem::path fileURL) override;

  // The pretty host name of /etc/machine-info, else the host name, else "Linux".
  static std::string machineName(const std::filesystem::path& machineInfo = "/etc/machine-info");
};

}  // namespace murvel
