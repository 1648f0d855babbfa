// Runs an ordinary desktop program from Debian (a GTK editor, xterm, a Tk window) as a
// child process for the tests that need a program other than our Qt test window.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/x11/active_window.h"
#include "test_window_process.h"

namespace murvel::testing {

class ProgramProcess {
public:
  explicit ProgramProcess(std::vector<std::string> argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    stdout_ = out[0];
  }
  ~ProgramProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }

  // The next line of the program's output that starts with `prefix` (without it), spinning
  // this process's event loop meanwhile (the program may be fetching our clipboard).
  std::optional<std::string> waitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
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
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  int pid() const { return pid_; }

private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string buffer_;
};

// Waits until the active window is one whose _NET_WM_PID is `pid`, activating the window
// of that process with xdotool meanwhile; false on timeout.
inline bool waitForActiveWindowOf(int pid, std::chrono::milliseconds timeout) {
  auto reader = x11::ActiveWindowReader::open();
  if (!reader) return false;
  const std::string activate = "xdotool search --onlyvisible --pid " + std::to_string(pid) +
                               " 2>/dev/null | head -n1 | xargs -r xdotool windowactivate 2>/dev/null";
  return waitUntil(
      [&] {
        auto w = reader->activeWindow();
        if (w && w->pid == pid) return true;
        if (std::system(activate.c_str()) != 0) return false;
        w = reader->activeWindow();
        return w && w->pid == pid;
      },
      timeout);
}

}  // namespace murvel::testing

namespace murvel::testing {

// The same for a program that sets no _NET_WM_PID (Tk), by the window's title.
inline bool waitForActiveWindowTitled(const std::string& title, std::chrono::milliseconds timeout) {
  auto reader = x11::ActiveWindowReader::open();
  if (!reader) return false;
  const std::string activate = "xdotool search --onlyvisible --name '^" + title +
                               "$' 2>/dev/null | head -n1 | xargs -r xdotool windowactivate 2>/dev/null";
  auto active = [&] {
    auto w = reader->activeWindow();
    return w && w->title == std::optional<std::string>(title);
  };
  return waitUntil(
      [&] {
        if (active()) return true;
        return std::system(activate.c_str()) == 0 && active();
      },
      timeout);
}

}  // namespace murvel::testing
