// Serves the clipboard we hold: each transfer writes one type's bytes into the pipe a
// reader handed us, never blocking, as fast as the reader takes them. A reader that stops
// early ends only its own transfer (the write fails with EPIPE instead of raising
// SIGPIPE); one that stalls is dropped at its deadline. Clipboard managers read every
// selection we set, so none of them may stop or freeze the event loop.
//
// fd() is readable when the owner's connection is, when a transfer can go on, or when a
// deadline passed; serve() then does what can be done now. Not thread-safe: the owner's
// thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace murvel::desktop {

struct TransferDeadlines {
  std::chrono::milliseconds stall{2000};   // without a byte taken by the reader
  std::chrono::milliseconds whole{30000};  // from the first byte to the last
};

class ClipboardTransfers {
public:
  using Deadlines = TransferDeadlines;
  // Whether every byte went out; called once the pipe is closed.
  using Done = std::function<void(bool complete)>;

  // `connectionFd`: the owner's connection, which fd() watches as well (-1: none).
  explicit ClipboardTransfers(int connectionFd = -1, Deadlines deadlines = Deadlines());
  // Closes the pipes still open; their Done callbacks are not called.
  ~ClipboardTransfers();
  ClipboardTransfers(const ClipboardTransfers&) = delete;
  ClipboardTransfers& operator=(const ClipboardTransfers&) = delete;

  int fd() const;
  // Takes `pipeFd` and writes `bytes` into it; what does not fit at once follows in serve().
  void start(int pipeFd, std::shared_ptr<const std::string> bytes, Done done = {});
  // Writes what the readers take now and ends the transfers that are done, failed or overdue.
  void serve();
  // Transfers still under way.
  size_t pending() const { return transfers_.size(); }

private:
  using Clock = std::chrono::steady_clock;
  struct Transfer {
    int fd = -1;
    std::shared_ptr<const std::string> bytes;
    size_t written = 0;
    Clock::time_point started, last;  // last: when the reader last took bytes
    Done done;
  };
  enum class Step { more, complete, failed };
  Step write(Transfer& t, Clock::time_point now);
  Clock::time_point deadline(const Transfer& t) const;
  void armTimer();

  int connection_ = -1;
  int epoll_ = -1;
  int timer_ = -1;
  Deadlines deadlines_;
  std::vector<std::unique_ptr<Transfer>> transfers_;
};

}  // namespace murvel::desktop
