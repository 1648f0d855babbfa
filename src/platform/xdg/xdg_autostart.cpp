#include "platform/xdg/xdg_autostart.h"

#include <sstream>
#include <string>

#include "base/atomic_file.h"
#include "base/text.h"
#include "base/xdg.h"

namespace murvel {

namespace fs = std::filesystem;

std::string XdgAutostart::entryName(const std::string& applicationID) { return applicationID + ".desktop"; }

XdgAutostart::XdgAutostart(const std::string& applicationID, fs::path autostartFolder, fs::path executable)
    : entry_(std::move(autostartFolder) / entryName(applicationID)), executable_(std::move(executable)) {}

XdgAutostart XdgAutostart::forCurrentUser(const std::string& applicationID) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = "murvel";
  return XdgAutostart(applicationID, xdg::configHome() / "autostart", exe);
}

bool XdgAutostart::isEnabled() const {
  std::optional<std::string> content;
  try {
    content = readFile(entry_, 64 * 1024);
  } catch (const std::exception&) {
    return false;
  }
  if (!content) return false;
  std::istringstream in(*content);
  std::string line;
  while (std::getline(in, line)) {
    std::string l = text::trimmed(line);
    if (l == "Hidden=true" || l == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

void XdgAutostart::setEnabled(bool enabled) const {
  std::error_code ec;
  if (!enabled) {
    fs::remove(entry_, ec);
    return;
  }
  // Exec quoting of the desktop entry format: the path in double quotes, with \ " ` $
  // escaped.
  std::string quoted = "\"";
  for (char c : executable_.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string entry =
      "[Desktop Entry]\nType=Application\nName=Murvel\nExec=" + quoted + "\nX-GNOME-Autostart-enabled=true\n";
  try {
    xdg::ensureFolder(entry_.parent_path());
    writeFileAtomically(entry_, entry);
  } catch (const std::exception&) {
    // Reported by the next read of the status.
  }
}

}  // namespace murvel
