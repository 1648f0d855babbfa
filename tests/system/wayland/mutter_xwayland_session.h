// A headless Mutter with the XWayland it starts beside it, for the HUD helper test.
// Like the sway session it runs in a user namespace as user 1000 with a bus of its own.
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

class MutterXwaylandSession {
public:
  static bool available() {
    return std::system("command -v mutter >/dev/null 2>&1 && command -v Xwayland >/dev/null 2>&1 && "
                       "command -v unshare >/dev/null 2>&1 && command -v dbus-daemon >/dev/null 2>&1") == 0;
  }

  MutterXwaylandSession() {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("murvel-mutter-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "xdg");
    ::chmod((dir_ / "xdg").c_str(), 0700);
    {
      std::ofstream bus(dir_ / "bus.conf");
      bus << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:path="
          << (dir_ / "bus").string()
          << "</listen><auth>EXTERNAL</auth><auth>ANONYMOUS</auth><allow_anonymous/>"
             "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\"/>"
             "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    busAddress_ = "unix:path=" + (dir_ / "bus").string();
    busPid_ = spawn({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (dir_ / "bus.conf").string()}, {});
    for (int i = 0; i < 200 && !fs::exists(dir_ / "bus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    mutterPid_ = spawn({"unshare", "--user", "--map-user=1000", "--map-group=1000", "mutter", "--headless", "--wayland",
                        "--virtual-monitor", "1280x720", "--wayland-display=" + std::string(kDisplay)},
                       {"XDG_RUNTIME_DIR=" + (dir_ / "xdg").string(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                        "XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland"});
    // Mutter starts XWayland at once; its display and cookie are on its command line.
    for (int i = 0; i < 400 && (xDisplay_.empty() || !fs::exists(dir_ / "xdg" / kDisplay)); ++i) {
      findXwayland();
      if (xDisplay_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~MutterXwaylandSession() {
    for (pid_t pid : {mutterPid_, busPid_}) {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  MutterXwaylandSession(const MutterXwaylandSession&) = delete;
  MutterXwaylandSession& operator=(const MutterXwaylandSession&) = delete;

  bool running() const { return !xDisplay_.empty() && std::filesystem::exists(dir_ / "xdg" / kDisplay); }
  std::string runtimeDir() const { return (dir_ / "xdg").string(); }
  static constexpr const char* kDisplay = "wayland-murvel";
  const std::string& xDisplay() const { return xDisplay_; }
  const std::string& xAuthority() const { return xAuthority_; }
  const std::string& busAddress() const { return busAddress_; }

private:
  static pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::dup2(null, STDOUT_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    return pid;
  }

  // The XWayland whose parent is our mutter (unshare execs mutter in its own process).
  void findXwayland() {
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

  std::filesystem::path dir_;
  std::string busAddress_;
  std::string xDisplay_, xAuthority_;
  pid_t busPid_ = -1;
  pid_t mutterPid_ = -1;
};

}  // namespace murvel::testing
