/*
 * File helpers for the store: folders and files with fixed modes, whole-file writes, creation that
 * does not overwrite, and queries about what is there. Most failures come back as false, nothing
 * or a shorter list, whereas errors from ensureFolder and writeAtomically are not caught here.
 */
#include "kit/core/store/store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/uuid.h"
#include "base/xdg.h"
#include "kit/core/foundation/app_config.h"

namespace quorvin::storefiles {

void excludeFromBackup(const fs::path& path) {
  static const char kValue[] = "false";
  // The length leaves out the terminating zero, so five bytes are stored. The result is ignored:
  // where the attribute cannot be set, the file just stays unmarked.
  [[maybe_unused]] int r = ::setxattr(path.c_str(), "user.xdg.robots.backup", kValue, sizeof kValue - 1, 0);
}

void ensureFolder(const fs::path& folder) { AppConfig::ensureFolder(folder, kFolderMode); }

void writeAtomically(const fs::path& path, std::string_view data) {
  murvel::writeFileAtomically(path, data, kFileMode);
}

bool createExclusively(const fs::path& path, std::string_view data) {
  if (present(path)) return false;
  // The temporary file sits in the target's folder because a hard link cannot cross file systems.
  fs::path tmp = path.parent_path() / ("." + path.filename().string() + ".new-" + murvel::Uuid::random().str().substr(0, 8));
  try {
    murvel::writeFileAtomically(tmp, data, kFileMode);
  } catch (const murvel::FileError&) {
    return false;
  }
  // link() fails with EEXIST when another process created the file first.
  bool linked = ::link(tmp.c_str(), path.c_str()) == 0;
  ::unlink(tmp.c_str());
  // False also covers a failed write or link, so it does not prove that the file exists.
  return linked;
}

std::optional<murvel::TimePoint> modificationDate(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Outside the clock's 64-bit nanosecond span (about 1677 to 2262) the conversion would
  // overflow: such a date counts as unknown.
  constexpr auto limit =
      std::chrono::floor<std::chrono::seconds>(murvel::TimePoint::max().time_since_epoch()).count() - 1;
  // The second taken off the limit leaves room for the nanoseconds added below.
  if (st.st_mtim.tv_sec > limit || st.st_mtim.tv_sec < -limit) return std::nullopt;
  auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return murvel::TimePoint(std::chrono::duration_cast<murvel::TimePoint::duration>(since));
}

bool present(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as present.
  return ::lstat(path.c_str(), &st) == 0;
}

bool removeFile(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  // Judged by the outcome: a file that was already gone gives true.
  return !present(path);
}

std::vector<std::string> listNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error midway keeps the names read
  // so far. The order is unspecified, and subfolders and dot files are included.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

}  // namespace quorvin::storefiles
