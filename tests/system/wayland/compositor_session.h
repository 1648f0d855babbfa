// What the compositor sessions of the Wayland system tests share: a private folder with a
// runtime folder only its user may enter, a bus of its own when the session needs one, and
// the processes it starts, which end with it (the last started first).
#pragma once

#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace murvel::testing {

class CompositorSession {
public:
  CompositorSession(const CompositorSession&) = delete;
  CompositorSession& operator=(const CompositorSession&) = delete;

  // The session's own bus; empty when it uses the bus of the test environment.
  const std::string& busAddress() const { return busAddress_; }
  std::string runtimeDir() const { return (dir_ / "xdg").string(); }

protected:
  // Who may connect to the session's own bus. Programs in a user namespace claim a user
  // the kernel does not report for them, which only `anyUser` admits.
  enum class BusPeers { sameUser, anyUser };

  // `name` names the folder; the session's programs do not inherit `unset` from this process.
  explicit CompositorSession(const std::string& name, std::vector<std::string> unset = {}) : unset_(std::move(unset)) {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("murvel-" + name + "-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "xdg");
    ::chmod((dir_ / "xdg").c_str(), 0700);
  }
  ~CompositorSession() {
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
      if (*it > 0) {
        ::kill(*it, SIGTERM);
        ::waitpid(*it, nullptr, 0);
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Asks `done` every 25 ms, `tries` times at most; whether it came true.
  template <typename F>
  static bool waitFor(F done, int tries = 400) {
    for (int i = 0; i < tries; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
  }

  // Starts the session's own bus and waits for its socket.
  void startBus(BusPeers peers) {
    namespace fs = std::filesystem;
    {
      std::ofstream bus(dir_ / "bus.conf");
      bus << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:path="
          << (dir_ / "bus").string() << "</listen><auth>EXTERNAL</auth>"
          << (peers == BusPeers::anyUser ? "<auth>ANONYMOUS</auth><allow_anonymous/>" : "")
          << "<policy context=\"default\">" << (peers == BusPeers::anyUser ? "<allow user=\"*\"/>" : "")
          << "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    busAddress_ = "unix:path=" + (dir_ / "bus").string();
    start({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (dir_ / "bus.conf").string()}, {});
    waitFor([&] { return fs::exists(dir_ / "bus"); });
  }

  // Starts a program that runs as long as the session, with `env` over this process's
  // environment; its output goes to `stdoutFd` and `stderrFd`, or is dropped.
  pid_t start(std::vector<std::string> argv, const std::vector<std::string>& env, int stdoutFd = -1,
              int stderrFd = -1) {
    const pid_t pid = spawn(std::move(argv), env, stdoutFd, stderrFd);
    pids_.push_back(pid);
    return pid;
  }

  // Runs a client of the session to its end, spinning this process's events meanwhile
  // (it may be reading our clipboard); its exit code, and its output in `out`.
  int runClient(std::vector<std::string> argv, const std::vector<std::string>& env, std::string* out) const {
    int pipeFds[2] = {-1, -1};
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = spawn(std::move(argv), env, pipeFds[1], -1);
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

  std::filesystem::path dir_;
  std::string busAddress_;

private:
  pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int stdoutFd, int stderrFd) const {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (const auto& name : unset_) ::unsetenv(name.c_str());
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(stderrFd >= 0 ? stderrFd : null, STDERR_FILENO);
      ::dup2(stdoutFd >= 0 ? stdoutFd : null, STDOUT_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    return pid;
  }

  std::vector<std::string> unset_;
  std::vector<pid_t> pids_;
};

}  // namespace murvel::testing
