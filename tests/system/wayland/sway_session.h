// A headless sway for the Wayland system tests. sway refuses to run as root, so it runs
// in a user namespace as user 1000 (root outside it). Its programs' bus connections then
// claim user 1000 while the kernel reports root, which a session bus refuses: the session
// therefore brings its own bus that admits them, and the test process uses that bus too
// (set before the first bus connection of the process).
#pragma once

#include "compositor_session.h"
#include "system/required_programs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace murvel::testing {

class SwaySession : public CompositorSession {
public:
  // What is not installed of sway, what it runs in, and `more`; empty when all is there.
  static std::string missingPrograms(std::vector<Program> more = {}) {
    more.insert(more.begin(), {{"sway", "sway"}, {"unshare", "util-linux"}, {"dbus-daemon", "dbus-daemon"}});
    return testing::missingPrograms(more);
  }

  // `config` is the sway configuration below the output line.
  explicit SwaySession(const std::string& config) : CompositorSession("sway") {
    namespace fs = std::filesystem;
    startBus(BusPeers::anyUser);
    {
      std::ofstream cfg(dir_ / "sway.conf");
      cfg << "output HEADLESS-1 resolution 1280x720\n" << config;
    }
    start({"unshare", "--user", "--map-user=1000", "--map-group=1000", "sway", "-c", (dir_ / "sway.conf").string()},
          {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "WLR_HEADLESS_OUTPUTS=1",
           "XDG_RUNTIME_DIR=" + runtimeDir(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "XDG_CURRENT_DESKTOP=sway"});
    waitFor(
        [&] {
          for (const auto& e : fs::directory_iterator(dir_ / "xdg")) {
            const std::string name = e.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) waylandDisplay_ = name;
          }
          return !waylandDisplay_.empty();
        },
        200);
  }

  bool running() const { return !waylandDisplay_.empty(); }
  // Points this process's Wayland clients at the session.
  void useFromThisProcess() const {
    ::setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", waylandDisplay_.c_str(), 1);
  }
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  // sway's IPC socket, for swaymsg.
  std::string ipcSocket() const {
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "xdg")) {
      const std::string name = e.path().filename().string();
      if (name.rfind("sway-ipc.", 0) == 0) return e.path().string();
    }
    return {};
  }

  // Runs a Wayland client of this session to its end; its exit code, and its output in `out`.
  int run(std::vector<std::string> argv, std::string* out = nullptr) const {
    return runClient(std::move(argv),
                     {"XDG_RUNTIME_DIR=" + runtimeDir(), "WAYLAND_DISPLAY=" + waylandDisplay_,
                      "DBUS_SESSION_BUS_ADDRESS=" + busAddress_},
                     out);
  }

  // Starts a client that runs beside the test; it ends with the session at the latest.
  pid_t startClient(std::vector<std::string> argv) {
    return start(std::move(argv), {"XDG_RUNTIME_DIR=" + runtimeDir(), "WAYLAND_DISPLAY=" + waylandDisplay_,
                                   "DBUS_SESSION_BUS_ADDRESS=" + busAddress_});
  }

private:
  std::string waylandDisplay_;
};

}  // namespace murvel::testing
