// An advisory lock (flock) on a lock file beside a shared file. Every writer of such a
// file takes it from its read to its write, so a read-change-write pass of one process
// never interleaves with another's. The lock file is left in place: removing it would
// race with a process that has just opened it.
#pragma once

#include <filesystem>

namespace murvel {

class FileLock {
public:
  enum class Mode { shared, exclusive };

  // Blocks until the lock is held. Throws FileError when the lock file cannot be made.
  FileLock(const std::filesystem::path& lockFile, Mode mode);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // ".<name>.lock" beside `file`.
  static std::filesystem::path lockFileFor(const std::filesystem::path& file);

private:
  int fd_ = -1;
};

}  // namespace murvel
