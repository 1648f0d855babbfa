// Runs tests/helpers/test_window.cpp as a child process and talks to it by lines.
#pragma once

#include <QApplication>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace murvel::testing {

// One QApplication for the tests that need the X11 clipboard or an event loop.
inline QApplication& guiApp() {
  static int argc = 1;
  static char name[] = "system_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

inline void spinEvents(std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    usleep(2000);
  }
}

// Waits until `done` holds, spinning the event loop; false on timeout.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    usleep(5000);
  }
  return done();
}

class TestWindowProcess {
public:
  explicit TestWindowProcess(const std::string& title) {
    // Close-on-exec, so that no other child (xclip, xdotool) holds the window's pipes: the
    // window ends when its stdin closes, also when this process dies without cleaning up.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[1]);
      close(out[0]);
      const std::string exe = MURVEL_BINARY_DIR "/bin/murvel_test_window";
      const std::string arg = "--title=" + title;
      execl(exe.c_str(), exe.c_str(), arg.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~TestWindowProcess() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }

  int pid() const { return pid_; }

  void send(const std::string& command) {
    const std::string line = command + "\n";
    if (write(stdin_, line.data(), line.size()) < 0) return;
  }

  // The next line that starts with `prefix` (without the prefix), spinning the event loop
  // of this process meanwhile (the window may be fetching our clipboard).
  std::optional<std::string> waitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        lines_.push_back(line);
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char chunk[4096];
        const ssize_t n = read(stdout_, chunk, sizeof(chunk));
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<size_t>(n));
      }
    }
  }

  // Every line read so far, in order.
  const std::vector<std::string>& lines() const { return lines_; }

  // The window's last focus report ("FOCUS:1" or "FOCUS:0"), after reading for `pump`
  // what it has printed meanwhile; nothing before its first report.
  std::optional<bool> lastFocus(std::chrono::milliseconds pump) {
    waitForLine("\x01", pump);
    std::optional<bool> focused;
    for (const auto& line : lines_) {
      if (line == "FOCUS:1") focused = true;
      if (line == "FOCUS:0") focused = false;
    }
    return focused;
  }

private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
  std::vector<std::string> lines_;
};

}  // namespace murvel::testing
