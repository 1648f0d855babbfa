#include "platform/desktop/clipboard_transfers.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace murvel::desktop {

namespace {

// A write into a pipe whose reader is gone raises SIGPIPE, which ends the process unless
// someone ignores it. It is held back on this thread for the write, and taken off again
// when this write raised it.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeSignal, before, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int error = n < 0 ? errno : 0;
  if (error == EPIPE && !wasPending) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return n;
}

timespec monotonic(std::chrono::steady_clock::time_point t) {
  // steady_clock is CLOCK_MONOTONIC on Linux.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

ClipboardTransfers::ClipboardTransfers(int connectionFd, Deadlines deadlines)
    : connection_(connectionFd), deadlines_(deadlines) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (epoll_ < 0) return;
  epoll_event e{};
  e.events = EPOLLIN;
  if (timer_ >= 0) {
    e.data.fd = timer_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &e);
  }
  if (connection_ >= 0) {
    e.data.fd = connection_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, connection_, &e);
  }
}

ClipboardTransfers::~ClipboardTransfers() {
  for (const auto& t : transfers_) ::close(t->fd);
  if (timer_ >= 0) ::close(timer_);
  if (epoll_ >= 0) ::close(epoll_);
}

// Without an epoll set (out of descriptors) the transfers go on whenever the connection wakes us.
int ClipboardTransfers::fd() const { return epoll_ >= 0 ? epoll_ : connection_; }

void ClipboardTransfers::start(int pipeFd, std::shared_ptr<const std::string> bytes, Done done) {
  if (pipeFd < 0) {
    if (done) done(false);
    return;
  }
  ::fcntl(pipeFd, F_SETFL, ::fcntl(pipeFd, F_GETFL) | O_NONBLOCK);
  ::fcntl(pipeFd, F_SETFD, FD_CLOEXEC);
  auto t = std::make_unique<Transfer>();
  t->fd = pipeFd;
  t->bytes = bytes ? std::move(bytes) : std::make_shared<const std::string>();
  t->done = std::move(done);
  const Clock::time_point now = Clock::now();
  t->started = t->last = now;
  // Most texts fit into the pipe at once.
  const Step step = write(*t, now);
  if (step != Step::more) {
    ::close(t->fd);
    if (t->done) t->done(step == Step::complete);
    return;
  }
  if (epoll_ >= 0) {
    epoll_event e{};
    e.events = EPOLLOUT;
    e.data.fd = t->fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, t->fd, &e);
  }
  transfers_.push_back(std::move(t));
  armTimer();
}

ClipboardTransfers::Step ClipboardTransfers::write(Transfer& t, Clock::time_point now) {
  const std::string& bytes = *t.bytes;
  while (t.written < bytes.size()) {
    const ssize_t n = writeWithoutSigpipe(t.fd, bytes.data() + t.written, bytes.size() - t.written);
    if (n > 0) {
      t.written += static_cast<size_t>(n);
      t.last = now;
      continue;
    }
    if (n < 0 && errno == EAGAIN) return Step::more;
    return Step::failed;  // the reader is gone (EPIPE) or the pipe broke
  }
  return Step::complete;
}

void ClipboardTransfers::serve() {
  if (timer_ >= 0) {
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(timer_, &expirations, sizeof expirations);
  }
  const Clock::time_point now = Clock::now();
  std::vector<std::pair<Done, bool>> ended;
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    Transfer& t = **it;
    Step step = write(t, now);
    if (step == Step::more && now >= deadline(t)) step = Step::failed;
    if (step == Step::more) {
      ++it;
      continue;
    }
    if (epoll_ >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, t.fd, nullptr);
    ::close(t.fd);
    ended.emplace_back(std::move(t.done), step == Step::complete);
    it = transfers_.erase(it);
  }
  armTimer();
  // Last: a callback may start a new transfer.
  for (auto& [done, complete] : ended) {
    if (done) done(complete);
  }
}

ClipboardTransfers::Clock::time_point ClipboardTransfers::deadline(const Transfer& t) const {
  return std::min(t.last + deadlines_.stall, t.started + deadlines_.whole);
}

void ClipboardTransfers::armTimer() {
  if (timer_ < 0) return;
  itimerspec when{};
  if (!transfers_.empty()) {
    Clock::time_point first = deadline(*transfers_.front());
    for (const auto& t : transfers_) first = std::min(first, deadline(*t));
    when.it_value = monotonic(first);
    // Zero would disarm the timer.
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  }
  ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

}  // namespace murvel::desktop
