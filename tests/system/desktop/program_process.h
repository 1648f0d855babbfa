// Runs an ordinary desktop program from Debian (a GTK editor, xterm, a Tk window) as a
// child process for the tests that need a program other than our Qt test window.
#pragma once

#include <chrono>
#include <csignal>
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
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~ProgramProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  int pid() const { return pid_; }

  static bool installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
  }

private:
  pid_t pid_ = -1;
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
