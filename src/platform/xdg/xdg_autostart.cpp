#include "platform/xdg/xdg_autostart.h"

#include <optional>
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

namespace {

// The executable as the Exec value of a desktop entry: one argument in double quotes with
// \ " ` $ escaped and "%" doubled (no field code), then the escapes of every string value
// (\\ \n \t \r) on top, since readers undo those before they split the command line. A
// path with another control character has no spelling there: nullopt.
std::optional<std::string> execValue(const std::string& executable) {
  std::string argument = "\"";
  for (char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
    if (c == '%') argument += '%';
    argument += c;
  }
  argument += '"';
  std::string value;
  for (char c : argument) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        value += c;
    }
  }
  return value;
}

}  // namespace

void XdgAutostart::setEnabled(bool enabled) const {
  try {
    // A linked autostart folder leads to someone else's files: neither written nor
    // removed through.
    xdg::refuseLinkedFolder(entry_.parent_path());
    if (!enabled) {
      std::error_code ec;
      fs::remove(entry_, ec);
      return;
    }
    const std::optional<std::string> exec = execValue(executable_.string());
    if (!exec) return;
    xdg::ensureFolder(entry_.parent_path());
    xdg::refuseLinkedFolder(entry_.parent_path());
    writeFileAtomically(
        entry_, "[Desktop Entry]\nType=Application\nName=Murvel\nExec=" + *exec + "\nX-GNOME-Autostart-enabled=true\n");
  } catch (const std::exception&) {
    // Reported by the next read of the status.
  }
}

}  // namespace murvel
