#include "app/services/gnome_desktop_setup.h"

#include <QCoreApplication>

#include "app/engine/desktop_backends.h"
#include "app/services/user_defaults.h"

namespace murvel {

namespace {

std::string ownExecutable() {
  return QCoreApplication::instance() ? QCoreApplication::applicationFilePath().toStdString() : std::string();
}

class SystemGnomeDesktopSetup : public GnomeDesktopSetup {
public:
  // From the environment: the rows are laid out before any back end needs to be chosen.
  desktop::SessionInfo session() override { return desktop::SessionInfo::fromEnvironment(); }
  GnomeShortcutState findShortcut() override {
    return gnome::findCustomShortcut(gnomeShortcutCommand(ownExecutable()));
  }
  GnomeShortcutState createShortcut() override {
    const std::string exe = ownExecutable();
    if (exe.empty()) return GnomeShortcutState::failed;
    return gnome::addCustomShortcut({kGnomeShortcutName, gnomeShortcutCommand(exe), kGnomeShortcutBinding});
  }
  bool mutterOptIn() override { return UserDefaults(UserDefaults::standardFile()).boolean(kWaylandMutterRemoteDesktopKey); }
  void setMutterOptIn(bool on) override { UserDefaults(UserDefaults::standardFile()).set(kWaylandMutterRemoteDesktopKey, on); }
  bool mutterInUse() override { return desktopBackends().choice().paste == desktop::PasteBackend::mutterRemoteDesktop; }
};

}  // namespace

std::string gnomeShortcutCommand(const std::string& executable) {
  return gnome::shortcutCommand(executable, "--start-dictation");
}

GnomeDesktopSetup& GnomeDesktopSetup::system() {
  static SystemGnomeDesktopSetup setup;
  return setup;
}

}  // namespace murvel
