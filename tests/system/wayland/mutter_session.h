// A headless Mutter for the GNOME system tests: a virtual monitor and a private runtime
// folder, in one of two set-ups.
// - On the session bus of scripts/test-env (whose accessibility is on): Mutter runs as the
//   test's own user (it does not refuse root) and claims org.gnome.Mutter.RemoteDesktop on
//   that bus, so the test's programs reach it there; XWayland starts on demand.
// - With a bus of its own (Bus::own): like the sway session, Mutter runs in a user
//   namespace as user 1000, whose bus connections the test-env bus would refuse; the
//   session waits for the XWayland Mutter starts beside it and names its display.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace murvel::testing {

class MutterSession {
public:
  enum class Bus { testEnv, own };

  static bool available(Bus bus = Bus::testEnv) {
    if (bus == Bus::testEnv) return std::system("command -v mutter >/dev/null 2>&1") == 0;
    return std::system("command -v mutter >/dev/null 2>&1 && command -v Xwayland >/dev/null 2>&1 && "
                       "command -v unshare >/dev/null 2>&1 && command -v dbus-daemon >/dev/null 2>&1") == 0;
  }

  explicit MutterSession(Bus bus = Bus::testEnv) : bus_(bus) {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("murvel-mutter-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "xdg");
    ::chmod((dir_ / "xdg").c_str(), 0700);
    std::vector<std::string> argv = {"mutter", "--headless", "--wayland", "--virtual-monitor", "1280x720",
                                     "--wayland-display=" + std::string(kDisplay)};
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtimeDir(), "XDG_CURRENT_DESKTOP=GNOME"};
    if (bus_ == Bus::own) {
      writeBusConfig();
      busAddress_ = "unix:path=" + (dir_ / "bus").string();
      busPid_ = spawn({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (dir_ / "bus.conf").string()}, {},
                      "/dev/null");
      for (int i = 0; i < 200 && !fs::exists(dir_ / "bus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      argv.insert(argv.begin(), {"unshare", "--user", "--map-user=1000", "--map-group=1000"});
      env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
      env.push_back("XDG_SESSION_TYPE=wayland");
    }
    mutterPid_ = spawn(argv, env, logPath());
    for (int i = 0; i < 400 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~MutterSession() {
    for (pid_t pid : {mutterPid_, busPid_}) {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  MutterSession(const MutterSession&) = delete;
  MutterSession& operator=(const MutterSession&) = delete;

  static constexpr const char* kDisplay = "wayland-murvel";

  // The Wayland socket is there, and the remote-desktop interface answers on the test-env
  // bus, or XWayland runs beside a session with its own bus.
  bool running() const { return ready(); }
  std::string runtimeDir() const { return (dir_ / "xdg").string(); }
  std::string waylandDisplay() const { return kDisplay; }
  std::string logPath() const { return (dir_ / "mutter.log").string(); }
  // The session's own bus; empty on the test-env bus.
  const std::string& busAddress() const { return busAddress_; }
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

  void writeBusConfig() const {
    std::ofstream bus(dir_ / "bus.conf");
    bus << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << (dir_ / "bus").string()
        << "</listen><auth>EXTERNAL</auth><auth>ANONYMOUS</auth><allow_anonymous/>"
           "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
  }

  static pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& output) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    return pid;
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
  std::filesystem::path dir_;
  std::string busAddress_;
  mutable std::string xDisplay_, xAuthority_;
  pid_t busPid_ = -1;
  pid_t mutterPid_ = -1;
};

}  // namespace murvel::testing
