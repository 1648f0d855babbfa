#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/atomic_file.h"

namespace murvel {

FileLock::FileLock(const std::filesystem::path& lockFile, Mode mode) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    int e = errno;
    throw FileError("cannot open lock " + lockFile.string() + ": " + std::strerror(e), e);
  }
  int op = mode == Mode::exclusive ? LOCK_EX : LOCK_SH;
  while (::flock(fd_, op) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd_);
    throw FileError("cannot lock " + lockFile.string() + ": " + std::strerror(e), e);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::filesystem::path FileLock::lockFileFor(const std::filesystem::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".lock");
}

}  // namespace murvel
