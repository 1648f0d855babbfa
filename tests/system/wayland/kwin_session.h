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

class KWinSession {
public:
  static constexpr const char* kKWin = "/usr/bin/kwin_wayland";
  static constexpr const char* kPortalKde = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
  static constexpr const char* kPortal = "/usr/libexec/xdg-desktop-portal";

  static bool available() {
    namespace fs = std::filesystem;
    return fs::exists(kKWin) && fs::exists(kPortalKde) && fs::exists(kPortal) &&
           fs::exists(MURVEL_BINARY_DIR "/bin/kwin_fake_keys") &&
           std::system("command -v dbus-daemon >/dev/null 2>&1 && command -v dbus-send >/dev/null 2>&1") == 0;
  }

  KWinSession() {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("murvel-kwin-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "xdg");
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "config");
    ::chmod((dir_ / "xdg").c_str(), 0700);
    // A plain copy leaves the file capability behind.
    fs::copy_file(kKWin, dir_ / "bin" / "kwin_wayland", fs::copy_options::overwrite_existing);
    ::chmod((dir_ / "bin" / "kwin_wayland").c_str(), 0755);
    {
      std::ofstream bus(dir_ / "bus.conf");
      bus << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:path="
          << (dir_ / "bus").string()
          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
             "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    busAddress_ = "unix:path=" + (dir_ / "bus").string();
    pids_.push_back(spawn({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (dir_ / "bus.conf").string()}, {}));
    waitFor([&] { return fs::exists(dir_ / "bus"); });
    pids_.push_back(spawn({(dir_ / "bin" / "kwin_wayland").string(), "--virtual", "--no-lockscreen", "--socket",
                           "wayland-kwin", "--width", "1280", "--height", "720"},
                          {"KWIN_COMPOSE=Q", "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "XDG_CURRENT_DESKTOP=KDE",
                           "XDG_RUNTIME_DIR=" + runtimeDir(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                           "XDG_CONFIG_HOME=" + configDir()}));
    if (!waitFor([&] { return fs::exists(dir_ / "xdg" / "wayland-kwin") && hasOwner("org.kde.KWin"); })) return;
    // The back end first: the front end reads its device types once, when it starts.
    pids_.push_back(spawn({kPortalKde}, sessionEnv()));
    if (!waitFor([&] { return hasOwner("org.freedesktop.impl.portal.desktop.kde"); })) return;
    pids_.push_back(spawn({kPortal, "-r"}, sessionEnv()));
    running_ = waitFor([&] { return hasOwner("org.freedesktop.portal.Desktop"); });

  }
  ~KWinSession() {
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
      if (*it > 0) {
        ::kill(*it, SIGTERM);
        ::waitpid(*it, nullptr, 0);
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  KWinSession(const KWinSession&) = delete;
  KWinSession& operator=(const KWinSession&) = delete;

  bool running() const { return running_; }
  const std::string& busAddress() const { return busAddress_; }
  std::string runtimeDir() const { return (dir_ / "xdg").string(); }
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

  // Runs a client of this session to its end, spinning this process's events meanwhile
  // (it may be reading our clipboard); its exit code, and its output in `out`.
  int run(std::vector<std::string> argv, std::string* out = nullptr) {
    int pipeFds[2] = {-1, -1};
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = spawn(std::move(argv), sessionEnv(), pipeFds[1]);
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
  static pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int stdoutFd = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::unsetenv("DISPLAY");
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
  template <typename F>
  static bool waitFor(F done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
  }

  std::filesystem::path dir_;
  std::string busAddress_;
  std::vector<pid_t> pids_;
  bool running_ = false;
};

}  // namespace murvel::testing
