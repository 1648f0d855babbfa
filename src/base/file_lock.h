// An advisory lock (flock) on a lock file beside a shared file. Every writer of such a
// file takes it from its read to its write, so a read-change-write pass of one process
// never interleaves with another's. The lock file is left in place: removing it would
// race with a process that has just opened it.
#pragma once

#include <filesystem>
#include <optional>

namespace murvel {

class FileLock {
public:
  enum class Mode { shared, exclusive };

  // Blocks until the lock is held. Throws FileError when the lock file cannot be made.
  FileLock(const std::filesystem::path& lockFile, Mode mode);
  // The lock when the lock file is already there, made by a writer that coordinates
  // through it; nullopt without one, and then nothing is made. For files at places the
  // user chose, where a lock file of ours would be left behind. Throws FileError.
  static std::optional<FileLock> ifPresent(const std::filesystem::path& lockFile, Mode mode);
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // ".<name>.lock" beside `file`.
  static std::filesystem::path lockFileFor(const std::filesystem::path& file);

private:
  FileLock(int fd, Mode mode, const std::filesystem::path& lockFile);

  int fd_ = -1;
};

}  // namespace murvel
