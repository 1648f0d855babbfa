// A headless Mutter for the GNOME system tests: a virtual monitor and a private runtime
// folder, in one of two set-ups.
// - On the session bus of scripts/test-env (whose accessibility is on): Mutter runs as the
//   test's own user (it does not refuse root) and claims org.gnome.Mutter.RemoteDesktop on
//   that bus, so the test's programs reach it there; XWayland starts on demand.
// - With a bus of its own (Bus::own): like the sway session, Mutter runs in a user
//   namespace as user 1000, whose bus connections the test-env bus would refuse; the
//   session waits for the XWayland Mutter starts beside it and names its display.
#pragma once

#include "compositor_session.h"
#include "system/required_programs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace murvel::testing {

class MutterSession : public CompositorSession {
public:
  enum class Bus { testEnv, own };

  // What is not installed of mutter and what a session on `bus` runs; empty when all is there.
  static std::string missingPrograms(Bus bus = Bus::testEnv) {
    std::vector<Program> programs = {{"mutter", "mutter"}};
    if (bus == Bus::own)
      programs.insert(programs.end(),
                      {{"Xwayland", "xwayland"}, {"unshare", "util-linux"}, {"dbus-daemon", "dbus-daemon"}});
    return testing::missingPrograms(programs);
  }

  explicit MutterSession(Bus bus = Bus::testEnv)
      : CompositorSession("mutter", {"DISPLAY", "WAYLAND_DISPLAY"}), bus_(bus) {
    std::vector<std::string> argv = {"mutter", "--headless", "--wayland", "--virtual-monitor", "1280x720",
                                     "--wayland-display=" + std::string(kDisplay)};
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtimeDir(), "XDG_CURRENT_DESKTOP=GNOME"};
    if (bus_ == Bus::own) {
      startBus(BusPeers::anyUser);
      argv.insert(argv.begin(), {"unshare", "--user", "--map-user=1000", "--map-group=1000"});
      env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
      env.push_back("XDG_SESSION_TYPE=wayland");
    }
    const int log = ::open(logPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    mutterPid_ = start(argv, env, log, log);
    if (log >= 0) ::close(log);
    waitFor([&] { return ready(); });
  }

  static constexpr const char* kDisplay = "wayland-murvel";

  // The Wayland socket is there, and the remote-desktop interface answers on the test-env
  // bus, or XWayland runs beside a session with its own bus.
  bool running() const { return ready(); }
  std::string waylandDisplay() const { return kDisplay; }
  std::string logPath() const { return (dir_ / "mutter.log").string(); }
  // XWayland's display and cookie, with a bus of its own.
  const std::string& xDisplay() const { return xDisplay_; }
  const std::string& xAuthority() const { return xAuthority_; }
  // Points this process's Wayland clients (and its children) at the session.
  void useFromThisProcess() const {
    ::setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", kDisplay, 1);
  }

private:
  bool ready() const {
    if (!std::filesystem::exists(dir_ / "xdg" / kDisplay)) return false;
    if (bus_ == Bus::own) {
      // Mutter starts XWayland at once; its display and cookie are on its command line.
      if (xDisplay_.empty()) findXwayland();
      return !xDisplay_.empty();
    }
    return std::system("busctl --user status org.gnome.Mutter.RemoteDesktop >/dev/null 2>&1") == 0;
  }

  // The XWayland whose parent is our mutter (unshare execs mutter in its own process).
  void findXwayland() const {
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent != mutterPid_) continue;
      std::ifstream cmdline(e.path() / "cmdline");
      std::vector<std::string> args;
      for (std::string a; std::getline(cmdline, a, '\0');) args.push_back(a);
      if (args.empty() || args[0].find("Xwayland") == std::string::npos) continue;
      for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].rfind(':', 0) == 0) xDisplay_ = args[i];
        if (args[i] == "-auth" && i + 1 < args.size()) xAuthority_ = args[i + 1];
      }
    }
  }

  Bus bus_;
  mutable std::string xDisplay_, xAuthority_;
  pid_t mutterPid_ = -1;
};

}  // namespace murvel::testing
