#include "app/state/workspace_holder.h"

#include <utility>

#include "base/atomic_file.h"

namespace murvel {

WorkspaceHolder::WorkspaceHolder(std::optional<std::filesystem::path> workspaceFile,
                                 std::optional<std::filesystem::path> archiveFolder, QObject* parent)
    : QObject(parent), store_(std::move(workspaceFile)), audioArchive_(std::move(archiveFolder)) {
  // Saves interrupted by a crash leave their temporary files behind; the workspace alone
  // runs to megabytes.
  removeStaleTemporaryFiles(store_.fileURL().parent_path());
  removeStaleTemporaryFiles(audioArchive_.directoryURL());
  data_ = store_.load();
}

bool WorkspaceHolder::save() {
  if (savesSuspended_) return false;
  // Only the copy is made here; encoding and the fsync happen on the worker.
  saves_.submit(data_);
  return true;
}

}  // namespace murvel
