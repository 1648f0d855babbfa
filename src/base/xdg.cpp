#include "base/xdg.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/atomic_file.h"

namespace murvel::xdg {

namespace fs = std::filesystem;

namespace {

fs::path fromEnv(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return v;
  return fallback;
}

}  // namespace

fs::path home() {
  const char* h = std::getenv("HOME");
  if (h && h[0] == '/') return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path dataHome() { return fromEnv("XDG_DATA_HOME", home() / ".local/share"); }
fs::path configHome() { return fromEnv("XDG_CONFIG_HOME", home() / ".config"); }
fs::path cacheHome() { return fromEnv("XDG_CACHE_HOME", home() / ".cache"); }
fs::path stateHome() { return fromEnv("XDG_STATE_HOME", home() / ".local/state"); }

fs::path runtimeDir() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  if (!v || v[0] != '/') return {};
  struct stat st {};
  if (::lstat(v, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  return v;
}

void ensureFolder(const fs::path& folder, unsigned mode) {
  fs::path at;
  for (const auto& part : folder) {
    at /= part;
    if (::mkdir(at.c_str(), mode) != 0 && errno != EEXIST) {
      int e = errno;
      throw FileError("cannot create folder " + at.string() + ": " + std::strerror(e), e);
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw FileError("not a folder: " + folder.string(), ENOTDIR);
}

bool isLink(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void refuseLinkedFolder(const fs::path& folder) {
  if (isLink(folder)) throw FileError("linked folder " + folder.string() + ": " + std::strerror(ELOOP), ELOOP);
}

}  // namespace murvel::xdg
