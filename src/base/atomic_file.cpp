#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>

#include "base/uuid.h"

namespace murvel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& p) {
  int e = errno;
  throw FileError(what + " " + p.string() + ": " + std::strerror(e), e);
}

void writeAll(int fd, std::string_view data, const fs::path& p) {
  const char* at = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", p);
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view data, unsigned mode) {
  fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  fs::path tmp = folder / ("." + path.filename().string() + ".tmp-" + Uuid::random().str().substr(0, 8));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) fail("cannot create", tmp);
  try {
    writeAll(fd, data, tmp);
    if (::fsync(fd) != 0) fail("cannot sync", tmp);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    fail("cannot close", tmp);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    fail("cannot replace", path);
  }
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::optional<std::string> readFile(const fs::path& path, std::uintmax_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("cannot open", path);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    fail("cannot stat", path);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    fail("cannot read", path);
  }
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    errno = EFBIG;
    fail("too large", path);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      fail("cannot read", path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > maxBytes) {
      ::close(fd);
      errno = EFBIG;
      fail("too large", path);
    }
  }
  ::close(fd);
  return out;
}

bool isInside(const fs::path& folder, const fs::path& candidate) {
  fs::path base = fs::absolute(folder).lexically_normal();
  fs::path c = fs::absolute(candidate).lexically_normal();
  auto b = base.begin(), be = base.end();
  if (!base.empty() && base.filename().empty()) --be;  // trailing separator
  auto i = c.begin();
  for (; b != be; ++b, ++i)
    if (i == c.end() || *i != *b) return false;
  // "/a/b/" names the folder itself: its last element is empty.
  return i != c.end() && !(i->empty() && std::next(i) == c.end());
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace murvel
