// What a state is built with beyond its services: where its files are and which
// collaborators stand in for the defaults (tests pass their own).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/services/sync_service.h"

namespace murvel {

class MacDiagnosticLog;
class MediaDecoder;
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
  // Decoding of audio and video files; default: FFmpeg.
  std::shared_ptr<MediaDecoder> mediaDecoder;
  // The updater; default: one configured from the build and the command line.
  std::shared_ptr<Updater> updater;
};

}  // namespace murvel
