#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/atomic_file.h"

namespace murvel {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& lockFile) {
  int e = errno;
  throw FileError(std::string(what) + " " + lockFile.string() + ": " + std::strerror(e), e);
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& lockFile, Mode mode)
    : FileLock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600), mode, lockFile) {}

std::optional<FileLock> FileLock::ifPresent(const std::filesystem::path& lockFile, Mode mode) {
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  return FileLock(fd, mode, lockFile);
}

FileLock::FileLock(int fd, Mode mode, const std::filesystem::path& lockFile) : fd_(fd) {
  if (fd_ < 0) fail("cannot open lock", lockFile);
  int op = mode == Mode::exclusive ? LOCK_EX : LOCK_SH;
  while (::flock(fd_, op) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd_);
    errno = e;
    fail("cannot lock", lockFile);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::filesystem::path FileLock::lockFileFor(const std::filesystem::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".lock");
}

}  // namespace murvel
