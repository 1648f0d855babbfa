// The user's workspace as the application holds it: the loaded copy every feature reads,
// the one save path to its file and the archive of kept recordings.
//
// Main thread only. Whoever edits the copy calls edited() afterwards (changed() then
// tells every reader) and save() when the edit is to reach the file.
#pragma once

#include <QObject>

#include <filesystem>
#include <optional>

#include "core/workspace/audio_archive.h"
#include "core/workspace/workspace_data.h"
#include "core/workspace/workspace_save_queue.h"
#include "core/workspace/workspace_store.h"

namespace murvel {

class WorkspaceHolder : public QObject {
  Q_OBJECT

public:
  // Loads the workspace file (the default location without one) and clears what crashed
  // saves left behind; `archiveFolder` likewise for the recordings.
  WorkspaceHolder(std::optional<std::filesystem::path> workspaceFile,
                  std::optional<std::filesystem::path> archiveFolder, QObject* parent = nullptr);

  const MurvelWorkspaceData& data() const { return data_; }
  // An in-place edit: call edited() afterwards.
  MurvelWorkspaceData& mutableData() { return data_; }
  void edited() { emit changed(); }

  // Queues a copy for writing on the save worker (false while saves are suspended); the
  // file follows within one write.
  bool save();
  // Waits until every queued save is written; true when the newest reached the file.
  bool flush() { return saves_.flush(); }
  // While suspended nothing reaches the file (the screenshot mode shows a history that is
  // not the user's); a save asked for meanwhile is dropped and returns false.
  void setSavesSuspended(bool suspended) { savesSuspended_ = suspended; }
  bool savesSuspended() const { return savesSuspended_; }

  const MurvelStore& store() const { return store_; }
  const AudioArchiveStore& audioArchive() const { return audioArchive_; }
  AudioArchiveStore& audioArchive() { return audioArchive_; }

signals:
  void changed();

private:
  MurvelStore store_;
  WorkspaceSaveQueue saves_{store_};
  AudioArchiveStore audioArchive_;
  MurvelWorkspaceData data_;
  bool savesSuspended_ = false;
};

}  // namespace murvel
