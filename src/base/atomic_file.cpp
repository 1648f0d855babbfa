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

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryTagLength = 8;

std::string temporaryTag() { return Uuid::random().str().substr(0, kTemporaryTagLength); }

// ".<name>.tmp-" and the tag writeFileAtomically gives its temporary files.
bool isTemporaryName(std::string_view name) {
  const std::size_t least = 1 + 1 + kTemporaryMark.size() + kTemporaryTagLength;
  if (name.size() < least || name.front() != '.') return false;
  std::string_view tag = name.substr(name.size() - kTemporaryTagLength);
  if (name.substr(name.size() - kTemporaryTagLength - kTemporaryMark.size(), kTemporaryMark.size()) != kTemporaryMark)
    return false;
  for (char c : tag)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view data, unsigned mode) {
  fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  fs::path tmp = folder / ("." + path.filename().string() + std::string(kTemporaryMark) + temporaryTag());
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

namespace {

// Removes the stale temporary files in `folder`; of `ofFile` alone when that is not empty.
int removeStale(const fs::path& folder, std::chrono::seconds minimumAge, std::string_view ofFile) {
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  const auto cutoff = std::chrono::system_clock::now() - minimumAge;
  const std::string prefix = "." + std::string(ofFile) + std::string(kTemporaryMark);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (!isTemporaryName(name)) continue;
    if (!ofFile.empty() && (name.size() != prefix.size() + kTemporaryTagLength || !name.starts_with(prefix))) continue;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec)));
    if (modified >= cutoff) continue;
    if (::unlink(p.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace

int removeStaleTemporaryFiles(const fs::path& folder, std::chrono::seconds minimumAge) {
  return removeStale(folder, minimumAge, {});
}

int removeStaleTemporaryFilesOf(const fs::path& file, std::chrono::seconds minimumAge) {
  if (file.filename().empty()) return 0;
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  return removeStale(folder, minimumAge, file.filename().string());
}

std::optional<std::string> readFile(const fs::path& path, std::uintmax_t maxBytes, bool followLink) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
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
