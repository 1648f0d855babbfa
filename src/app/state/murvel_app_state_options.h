// What a state is built with beyond its services: where its files are, its collaborators,
// and which of them stand in for the defaults (tests pass their own).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/services/sync_service.h"

namespace murvel {

class FileTranscriber;
class MacDiagnosticLog;
class ShortcutNotifications;
class Updater;

struct MurvelAppStateOptions {
  std::optional<std::filesystem::path> workspaceFile;  // default: the workspace file
  std::optional<std::filesystem::path> archiveFolder;  // default: the audio archive
  // The log the bootstrap asks about the previous run; default: the shared one.
  MacDiagnosticLog* diagnosticLog = nullptr;
  // The user defaults file (meeting consent, the confirmed sync folder); default: the
  // application's own in $XDG_CONFIG_HOME/Murvel.
  std::optional<std::filesystem::path> userDefaultsFile;
  // The sync folder and passes; default: the cloud folder on this machine.
  std::shared_ptr<SyncService> syncService;
  // The engine of the file jobs, the updater and the system shortcuts' notifications: made
  // by the shell (or a test), the state only uses them. All are required.
  std::shared_ptr<FileTranscriber> fileTranscriber;
  std::shared_ptr<Updater> updater;
  std::shared_ptr<ShortcutNotifications> shortcuts;
};

}  // namespace murvel
