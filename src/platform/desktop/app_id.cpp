/*
 * Finds a desktop id by cutting it out of the systemd unit names in a process's cgroup path. The
 * process lookup reads the whole cgroup text, the cgroup parser walks it line by line and path
 * part by path part, and the unit parser accepts or rejects each part. Every failure along the way
 * ends as an empty optional, which the process lookup turns into the caller's fallback name.
 */
#include "platform/desktop/app_id.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace murvel::desktop {

namespace {

// systemd writes a '-' inside a name part as "\x2d".
std::string unescaped(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The bound i + 3 < size lets an escape end exactly at the last character. A malformed or
    // zero-valued escape falls through and is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      const std::string hex(s.substr(i + 2, 2));
      char* end = nullptr;
      const long c = std::strtol(hex.c_str(), &end, 16);
      if (end && *end == '\0' && c > 0) {
        out += static_cast<char>(c);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// "app[-<launcher>]-<id>-<random>.scope" or "app[-<launcher>]-<id>[@<random>].service".
std::optional<std::string> appIDFromUnit(std::string_view unit) {
  if (!text::startsWith(unit, "app-")) return std::nullopt;
  std::string_view rest = unit.substr(4);
  if (text::endsWith(rest, ".scope")) {
    rest.remove_suffix(6);
    // For "gnome-org.gnome.TextEditor-4711" this drops "-4711", and the later cut at the last '-'
    // drops "gnome". A scope without any '-' has no random part and is rejected.
    const size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, dash);
  } else if (text::endsWith(rest, ".service")) {
    rest.remove_suffix(8);
    if (const size_t at = rest.find('@'); at != std::string_view::npos) rest = rest.substr(0, at);
  } else {
    return std::nullopt;
  }
  // What stays before the last '-' is the launcher's name.
  if (const size_t dash = rest.rfind('-'); dash != std::string_view::npos) rest = rest.substr(dash + 1);
  if (rest.empty()) return std::nullopt;
  // Unescaping comes last: an id's own '-' is still "\x2d" while the name is split, so it can't be
  // taken for a separator.
  return unescaped(rest);
}

}  // namespace

std::optional<std::string> appIDFromCgroup(std::string_view cgroup) {
  // The unified hierarchy's line ("0::/user.slice/.../app-...scope"), else any line.
  std::optional<std::string> found;
  size_t start = 0;
  while (start < cgroup.size()) {
    size_t end = cgroup.find('\n', start);
    if (end == std::string_view::npos) end = cgroup.size();
    std::string_view line = cgroup.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.rfind(':');
    std::string_view path = colon == std::string_view::npos ? line : line.substr(colon + 1);
    // The innermost application unit on the path.
    size_t at = 0;
    while (at < path.size()) {
      size_t slash = path.find('/', at);
      if (slash == std::string_view::npos) slash = path.size();
      // A later match overwrites an earlier one, so the deepest unit on the path wins.
      if (auto id = appIDFromUnit(path.substr(at, slash - at))) found = std::move(id);
      at = slash + 1;
    }
    if (found) return found;
  }
  return std::nullopt;
}

std::string appIDOfProcess(int pid, const std::string& fallbackName) {
  if (pid > 0) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
    std::stringstream contents;
    // If the file can't be opened, the contents stay empty, the parser finds no line and the
    // fallback name is returned.
    contents << in.rdbuf();
    if (auto id = appIDFromCgroup(contents.str())) return *id;
  }
  return fallbackName;
}

}  // namespace murvel::desktop
