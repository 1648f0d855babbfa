// Moving an unusable file out of the way without ever replacing another file.
#pragma once

#include <filesystem>
#include <functional>

namespace murvel {

// Moves `from` to `to` unless something already exists at `to`. Uses a no-replace
// rename; where the file system has none (NFS, some FUSE mounts), makes `to` a hard link
// of the file and then removes `from`. Returns 0, or the errno of the failure: EEXIST
// when `to` is taken, ENOENT when `from` is gone.
int moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

struct SetAsideOutcome {
  enum class Kind { moved, gone, failed };
  Kind kind = Kind::failed;
  std::filesystem::path target;  // moved: where the file is now
  int error = 0;                 // failed: the errno (EEXIST when every name was taken)
};

// Moves `file` to the first free one of `candidate(0)`, `candidate(1)`, ... (at most
// `attempts` names); an existing file is never replaced. `gone` when `file` no longer
// exists (nothing left to protect).
SetAsideOutcome setAside(const std::filesystem::path& file,
                         const std::function<std::filesystem::path(int attempt)>& candidate, int attempts);

}  // namespace murvel
