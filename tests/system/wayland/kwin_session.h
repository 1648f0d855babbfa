// A headless KWin (--virtual) with the desktop portal stack of Plasma, for the KDE system
// tests. /usr/bin/kwin_wayland carries a file capability that execve refuses in a
// container, so a copy without it runs, under the same name (KWin's built-in platform
// plugin checks it). KWin runs as the test's own user: it identifies its clients by their
// executables in /proc, which a user namespace would hide. Its restricted protocols (fake
// input, for the tests' key presses and for the portal's remote desktop) are open to every
// client here (KWIN_WAYLAND_NO_PERMISSION_CHECKS). The session has its own bus, which the
// portals and the application under test use, and its own configuration folder, so that
// the shortcuts KWin stores start empty each time.
#pragma once

#include "compositor_session.h"
#include "system/required_programs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace murvel::testing {

class KWinSession : public CompositorSession {
public:
  static constexpr const char* kKWin = "/usr/bin/kwin_wayland";
  static constexpr const char* kPortalKde = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
  static constexpr const char* kPortal = "/usr/libexec/xdg-desktop-portal";

  // What is not installed of KWin, its portals, its bus, and `more`; empty when all is there.
  static std::string missingPrograms(std::vector<Program> more = {}) {
    more.insert(more.begin(), {{kKWin, "kwin-wayland"},
                               {kPortalKde, "xdg-desktop-portal-kde"},
                               {kPortal, "xdg-desktop-portal"},
                               {MURVEL_BINARY_DIR "/bin/kwin_fake_keys", ""},
                               {"dbus-daemon", "dbus-daemon"},
                               {"dbus-send", "dbus-bin"}});
    return testing::missingPrograms(more);
  }

  // `layout`: the keyboard layout KWin starts with (its own default when empty).
  explicit KWinSession(const std::string& layout = {}) : CompositorSession("kwin", {"DISPLAY"}) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "config");
    if (!layout.empty())
      std::ofstream(dir_ / "config" / "kxkbrc") << "[Layout]\nLayoutList=" << layout << "\nUse=true\n";
    // A plain copy leaves the file capability behind.
    fs::copy_file(kKWin, dir_ / "bin" / "kwin_wayland", fs::copy_options::overwrite_existing);
    ::chmod((dir_ / "bin" / "kwin_wayland").c_str(), 0755);
    startBus(BusPeers::sameUser);
    start({(dir_ / "bin" / "kwin_wayland").string(), "--virtual", "--no-lockscreen", "--socket", "wayland-kwin",
           "--width", "1280", "--height", "720"},
          {"KWIN_COMPOSE=Q", "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "XDG_CURRENT_DESKTOP=KDE",
           "XDG_RUNTIME_DIR=" + runtimeDir(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
           "XDG_CONFIG_HOME=" + configDir()});
    if (!waitFor([&] { return fs::exists(dir_ / "xdg" / "wayland-kwin") && hasOwner("org.kde.KWin"); })) return;
    // The back end first: the front end reads its device types once, when it starts.
    start({kPortalKde}, sessionEnv());
    if (!waitFor([&] { return hasOwner("org.freedesktop.impl.portal.desktop.kde"); })) return;
    start({kPortal, "-r"}, sessionEnv());
    running_ = waitFor([&] { return hasOwner("org.freedesktop.portal.Desktop"); });
  }

  bool running() const { return running_; }
  std::string configDir() const { return (dir_ / "config").string(); }
  std::string waylandDisplay() const { return "wayland-kwin"; }
  void useFromThisProcess() const {
    ::setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", waylandDisplay().c_str(), 1);
  }
  // What the portals and the application see of the desktop.
  std::vector<std::string> sessionEnv() const {
    return {"XDG_RUNTIME_DIR=" + runtimeDir(), "WAYLAND_DISPLAY=" + waylandDisplay(), "XDG_CONFIG_HOME=" + configDir(),
            "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "XDG_CURRENT_DESKTOP=KDE", "KDE_FULL_SESSION=true",
            "QT_QPA_PLATFORM=wayland"};
  }
  bool hasOwner(const std::string& name) {
    std::string out;
    run({"dbus-send", "--bus=" + busAddress_, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", "string:" + name},
        &out);
    return out.find("boolean true") != std::string::npos;
  }

  // Runs a client of this session to its end; its exit code, and its output in `out`.
  int run(std::vector<std::string> argv, std::string* out = nullptr) const {
    return runClient(std::move(argv), sessionEnv(), out);
  }
  // Gives the keyboard focus to the window of `title` through a KWin script (what a click
  // on it would do); false when KWin did not take the script.
  bool activate(const std::string& title) {
    static int n = 0;
    const std::string name = "murvel-test-activate-" + std::to_string(++n);
    const std::filesystem::path file = dir_ / (name + ".js");
    {
      std::ofstream js(file);
      js << "var cs = workspace.clientList();\n"
            "for (var i = 0; i < cs.length; ++i) {\n"
            "  if (cs[i].caption == \"" << title << "\") workspace.activeClient = cs[i];\n"
            "}\n";
    }
    auto scripting = [&](std::vector<std::string> args) {
      std::vector<std::string> argv = {"dbus-send", "--bus=" + busAddress_, "--print-reply", "--dest=org.kde.KWin",
                                       "/Scripting", args[0]};
      argv.insert(argv.end(), args.begin() + 1, args.end());
      return run(argv);
    };
    const bool ok = scripting({"org.kde.kwin.Scripting.loadScript", "string:" + file.string(), "string:" + name}) == 0 &&
                    scripting({"org.kde.kwin.Scripting.start"}) == 0;
    scripting({"org.kde.kwin.Scripting.unloadScript", "string:" + name});
    return ok;
  }

  // Presses and releases keys by evdev code: "+29" down, "-29" up, "w100" waits.
  int keys(std::vector<std::string> strokes) {
    strokes.insert(strokes.begin(), MURVEL_BINARY_DIR "/bin/kwin_fake_keys");
    return run(std::move(strokes));
  }

private:
  bool running_ = false;
};

}  // namespace murvel::testing
