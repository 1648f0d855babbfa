#include <qcoro/qcorofuture.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "app/services/off_main_thread.h"
#include "app/services/sync_service.h"

namespace murvel {

namespace fs = std::filesystem;

MurvelSyncDestination CloudFolderSyncService::destination(const std::optional<fs::path>& confirmedFolder) {
  if (!confirmedFolder) return MurvelSyncDestination::unavailable();
  MurvelSyncEngine::DestinationLookup lookup;
  lookup.chosenFolder = *confirmedFolder;
  return MurvelSyncEngine::defaultDestination(lookup);
}

std::optional<fs::path> CloudFolderSyncService::proposedFolder() {
  MurvelSyncDestination found = MurvelSyncEngine::defaultDestination();
  if (!found.fileURL()) return std::nullopt;
  // The sync file is "<cloud folder>/Murvel/<file>".
  return found.fileURL()->parent_path().parent_path();
}

std::string CloudFolderSyncService::deviceName() { return machineName(); }

QCoro::Task<MurvelSyncOutcome> CloudFolderSyncService::synchronize(MurvelWorkspaceData workspace, fs::path fileURL,
                                                                   std::string deviceName) {
  auto future = startOffMainThread([workspace = std::move(workspace), fileURL = std::move(fileURL),
                                    deviceName = std::move(deviceName)]() -> MurvelSyncOutcome {
    try {
      return MurvelSyncEngine::synchronize(workspace, fileURL, deviceName);
    } catch (const SyncError& e) {
      return e;
    }
  });
  auto outcome = co_await future;
  co_return takeResult(std::move(outcome));
}

QCoro::Task<std::optional<MurvelSyncPacket>> CloudFolderSyncService::readPacket(fs::path fileURL) {
  auto future =
      startOffMainThread([fileURL = std::move(fileURL)] { return MurvelSyncEngine::readCoordinatedPacket(fileURL); });
  auto outcome = co_await future;
  co_return takeResult(std::move(outcome));
}

QCoro::Task<> CloudFolderSyncService::writePacket(MurvelSyncPacket packet, fs::path fileURL) {
  auto future = startOffMainThread([packet = std::move(packet), fileURL = std::move(fileURL)] {
    MurvelSyncEngine::writeCoordinatedPacket(packet, fileURL);
  });
  auto outcome = co_await future;
  takeResult(std::move(outcome));
}

std::string CloudFolderSyncService::machineName(const fs::path& machineInfo) {
  std::ifstream in(machineInfo);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
    std::string value = line.substr(16);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  std::array<char, 256> host{};
  if (gethostname(host.data(), host.size() - 1) == 0 && host[0] != '\0') return std::string(host.data());
  return "Linux";
}

}  // namespace murvel
