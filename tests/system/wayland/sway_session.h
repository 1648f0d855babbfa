// A headless sway for the Wayland system tests. sway refuses to run as root, so it runs
// in a user namespace as user 1000 (root outside it). Its programs' bus connections then
// claim user 1000 while the kernel reports root, which a session bus refuses: the session
// therefore brings its own bus that admits them, and the test process uses that bus too
// (set before the first bus connection of the process).
#pragma once

#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace murvel::testing {

class SwaySession {
public:
  static bool available() {
    return std::system("command -v sway >/dev/null 2>&1 && command -v unshare >/dev/null 2>&1 && "
                       "command -v dbus-daemon >/dev/null 2>&1") == 0;
  }

  // `config` is the sway configuration below the output line.
  explicit SwaySession(const std::string& config) {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("murvel-sway-" + std::to_string(::getpid()));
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
    waitForFile(dir_ / "bus");
    {
      std::ofstream cfg(dir_ / "sway.conf");
      cfg << "output HEADLESS-1 resolution 1280x720\n" << config;
    }
    swayPid_ = spawn({"unshare", "--user", "--map-user=1000", "--map-group=1000", "sway", "-c",
                      (dir_ / "sway.conf").string()},
                     {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                      "WLR_HEADLESS_OUTPUTS=1", "XDG_RUNTIME_DIR=" + (dir_ / "xdg").string(),
                      "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "XDG_CURRENT_DESKTOP=sway"});
    for (int i = 0; i < 200 && waylandDisplay_.empty(); ++i) {
      for (const auto& e : fs::directory_iterator(dir_ / "xdg")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) waylandDisplay_ = name;
      }
      if (waylandDisplay_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~SwaySession() {
    for (pid_t pid : {swayPid_, busPid_}) {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  bool running() const { return !waylandDisplay_.empty(); }
  // Points this process's Wayland clients at the session.
  void useFromThisProcess() const {
    ::setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", waylandDisplay_.c_str(), 1);
  }
  const std::string& busAddress() const { return busAddress_; }
  std::string runtimeDir() const { return (dir_ / "xdg").string(); }
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  // sway's IPC socket, for swaymsg.
  std::string ipcSocket() const {
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "xdg")) {
      const std::string name = e.path().filename().string();
      if (name.rfind("sway-ipc.", 0) == 0) return e.path().string();
    }
    return {};
  }

  // Runs a Wayland client of this session to its end, spinning this process's events
  // meanwhile (it may be reading our clipboard); its exit code, and its output in `out`.
  int run(std::vector<std::string> argv, std::string* out = nullptr) {
    int pipeFds[2] = {-1, -1};
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = spawn(std::move(argv),
                            {"XDG_RUNTIME_DIR=" + runtimeDir(), "WAYLAND_DISPLAY=" + waylandDisplay_,
                             "DBUS_SESSION_BUS_ADDRESS=" + busAddress_},
                            pipeFds[1]);
    if (out) {
      ::close(pipeFds[1]);
      ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    }
    int status = 0;
    auto drain = [&] {
      char chunk[4096];
      ssize_t n;
      while (out && (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) out->append(chunk, static_cast<size_t>(n));
    };
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      drain();
      if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    drain();
    if (out) ::close(pipeFds[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  static pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int stdoutFd = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::dup2(stdoutFd >= 0 ? stdoutFd : null, STDOUT_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    return pid;
  }
  static void waitForFile(const std::filesystem::path& p) {
    for (int i = 0; i < 200 && !std::filesystem::exists(p); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  std::filesystem::path dir_;
  std::string busAddress_;
  std::string waylandDisplay_;
  pid_t busPid_ = -1;
  pid_t swayPid_ = -1;
};

}  // namespace murvel::testing
