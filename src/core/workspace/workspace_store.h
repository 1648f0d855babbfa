// Keeps the workspace in one JSON file ("workspace-v2.json" in $XDG_DATA_HOME/Murvel/).
//
// Load never fails and save never throws. A file that exists but cannot be read or
// decoded is never overwritten: the next save first renames it aside as
// "<stem>.unreadable-<unix seconds>.json" beside it, and writes nothing when that fails.
// Only a missing file counts as absent. Saves are atomic, with sorted keys; failures are
// logged without content and leave the caller's workspace as it was.
//
// Not thread-safe: one owner calls it (the application's main thread). A second store
// for the same file may load at any time and always sees a whole document.
#pragma once

#include <filesystem>
#include <optional>

#include "core/workspace/workspace_data.h"

namespace murvel {

class MurvelStore {
public:
  static constexpr const char* fileName = "workspace-v2.json";

  // Touches no file. Without a location, the default one.
  explicit MurvelStore(std::optional<std::filesystem::path> fileURL = std::nullopt);

  static std::filesystem::path defaultLocation();
  const std::filesystem::path& fileURL() const { return fileURL_; }

  // The stored workspace; a new one when the file is missing, unreadable or undecodable.
  // An empty mode list is replaced by the built-in modes.
  MurvelWorkspaceData load();

  // Writes the whole workspace. Returns false when nothing was written (already logged);
  // callers may ignore it, the next save tries again.
  bool save(const MurvelWorkspaceData& workspace);

  // True when the last load found a file it could not use and that file still waits to
  // be set aside.
  bool hasUnreadableFile() const { return unreadablePending_; }

private:
  bool setAsideUnreadableFile();

  std::filesystem::path fileURL_;
  bool unreadablePending_ = false;
};

}  // namespace murvel
