#include "base/set_aside.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace murvel {

namespace fs = std::filesystem;

namespace {

// The errors of a file system that does not know RENAME_NOREPLACE.
bool lacksNoReplace(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

}  // namespace

int moveNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (!lacksNoReplace(error)) return error;
  // link() never replaces an existing name either; only then does the old name go.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    error = errno;
    ::unlink(to.c_str());  // the file stays under its old name only
    return error;
  }
  return 0;
}

SetAsideOutcome setAside(const fs::path& file, const std::function<fs::path(int attempt)>& candidate, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    fs::path target = candidate(attempt);
    int error = moveNoReplace(file, target);
    if (error == 0) return {SetAsideOutcome::Kind::moved, std::move(target), 0};
    if (error == ENOENT) return {SetAsideOutcome::Kind::gone, {}, 0};
    if (error != EEXIST) return {SetAsideOutcome::Kind::failed, {}, error};
  }
  return {SetAsideOutcome::Kind::failed, {}, EEXIST};
}

}  // namespace murvel
