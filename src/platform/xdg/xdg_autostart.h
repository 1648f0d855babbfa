// Starting with the desktop session: an XDG autostart entry for the application.
#pragma once

#include <filesystem>
#include <string>

namespace murvel {

class XdgAutostart {
public:
  // "<application id>.desktop", the name desktops look the entry up by.
  static std::string entryName(const std::string& applicationID);

  // The application's entry in `autostartFolder`, starting `executable`.
  XdgAutostart(const std::string& applicationID, std::filesystem::path autostartFolder,
               std::filesystem::path executable);
  // $XDG_CONFIG_HOME/autostart and this process's executable.
  static XdgAutostart forCurrentUser(const std::string& applicationID);

  // The entry exists and is neither hidden nor switched off.
  bool isEnabled() const;
  // Writes the entry atomically, or removes it. Failures leave the entry as it was; the
  // next isEnabled() tells what the desktop will do. A linked autostart folder is never
  // written or removed through, and an executable path with a control character other
  // than a line break or tab (which are escaped) gets no entry.
  void setEnabled(bool enabled) const;

  const std::filesystem::path& entryPath() const { return entry_; }

private:
  std::filesystem::path entry_;
  std::filesystem::path executable_;
};

}  // namespace murvel
