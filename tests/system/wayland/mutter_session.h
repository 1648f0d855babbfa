// A headless Mutter for the GNOME system tests: a virtual monitor, Xwayland on demand,
// on the session bus of scripts/test-env (whose accessibility is on), with a private
// runtime folder. Mutter runs as the test's own user (it does not refuse root) and claims
// org.gnome.Mutter.RemoteDesktop on that bus, so the test's programs reach it there.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace murvel::testing {

class MutterSession {
public:
  static bool available() { return std::system("command -v mutter >/dev/null 2>&1") == 0; }

  MutterSession() {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("murvel-mutter-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "xdg");
    ::chmod((dir_ / "xdg").c_str(), 0700);
    const std::string log = (dir_ / "mutter.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("XDG_RUNTIME_DIR", (dir_ / "xdg").c_str(), 1);
      ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      ::execlp("mutter", "mutter", "--headless", "--wayland", "--virtual-monitor", "1280x720",
               "--wayland-display=wayland-murvel", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 400 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~MutterSession() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  MutterSession(const MutterSession&) = delete;
  MutterSession& operator=(const MutterSession&) = delete;

  // The Wayland socket is there and the remote-desktop interface answers on the bus.
  bool running() const { return ready(); }
  std::string runtimeDir() const { return (dir_ / "xdg").string(); }
  std::string waylandDisplay() const { return "wayland-murvel"; }
  std::string logPath() const { return (dir_ / "mutter.log").string(); }
  // Points this process's Wayland clients (and its children) at the session.
  void useFromThisProcess() const {
    ::setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", waylandDisplay().c_str(), 1);
  }

private:
  bool ready() const {
    if (!std::filesystem::exists(dir_ / "xdg" / "wayland-murvel")) return false;
    return std::system("busctl --user status org.gnome.Mutter.RemoteDesktop >/dev/null 2>&1") == 0;
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

}  // namespace murvel::testing
