// Makes renameat2(RENAME_NOREPLACE) fail with EINVAL, as on file systems that lack it
// (NFS, some FUSE mounts), while a NoReplaceRenameUnsupported is alive. The definition
// below takes the place of the C library's in the test binary: exactly one source file
// per binary defines MURVEL_DEFINE_NO_REPLACE_RENAME before including this header.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace murvel::testing {

inline std::atomic<bool> noReplaceRenameUnsupported{false};

class NoReplaceRenameUnsupported {
public:
  NoReplaceRenameUnsupported() { noReplaceRenameUnsupported = true; }
  ~NoReplaceRenameUnsupported() { noReplaceRenameUnsupported = false; }
  NoReplaceRenameUnsupported(const NoReplaceRenameUnsupported&) = delete;
  NoReplaceRenameUnsupported& operator=(const NoReplaceRenameUnsupported&) = delete;
};

}  // namespace murvel::testing

#ifdef MURVEL_DEFINE_NO_REPLACE_RENAME
extern "C" int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags) noexcept {
  if ((flags & RENAME_NOREPLACE) != 0 && murvel::testing::noReplaceRenameUnsupported) {
    errno = EINVAL;
    return -1;
  }
  using Real = int (*)(int, const char*, int, const char*, unsigned int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
  return real(oldDir, oldPath, newDir, newPath, flags);
}
#endif
