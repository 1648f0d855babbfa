#include "kit/core/foundation/deadline.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>

#include "base/worker_threads.h"

namespace quorvin {

void Deadline::Abort::fire() {
  std::vector<std::function<void()>> taken;
  {
    std::lock_guard l(lock_);
    if (fired_) return;
    fired_ = true;
    taken.swap(handlers_);
  }
  for (auto& h : taken) h();
}

bool Deadline::Abort::isFired() const {
  std::lock_guard l(lock_);
  return fired_;
}

bool Deadline::Abort::addHandler(std::function<void()> handler) {
  std::lock_guard l(lock_);
  if (fired_) return false;
  handlers_.push_back(std::move(handler));
  return true;
}

namespace {

// A timer descriptor on CLOCK_BOOTTIME and an event descriptor to end the wait early.
class BootSleep final : public Deadline::Clock::Sleep {
public:
  BootSleep() : timer_(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC)), cancel_(::eventfd(0, EFD_CLOEXEC)) {}
  ~BootSleep() override {
    if (timer_ >= 0) ::close(timer_);
    if (cancel_ >= 0) ::close(cancel_);
  }
  BootSleep(const BootSleep&) = delete;
  BootSleep& operator=(const BootSleep&) = delete;

  void cancel() override {
    if (cancel_ >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(cancel_, &one, sizeof one);
    }
  }

  // Blocks until the delay passed or cancel() was called.
  void wait(std::chrono::nanoseconds delay) {
    if (delay <= std::chrono::nanoseconds::zero()) return;
    if (timer_ < 0 || cancel_ < 0) {
      // No descriptors to be had: fall back to a plain monotonic sleep.
      std::this_thread::sleep_for(delay);
      return;
    }
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(delay.count() / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(delay.count() % 1'000'000'000);
    ::timerfd_settime(timer_, 0, &when, nullptr);
    pollfd fds[2] = {{timer_, POLLIN, 0}, {cancel_, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
  }

private:
  int timer_;
  int cancel_;
};

class BootClock final : public Deadline::Clock {
public:
  std::shared_ptr<Sleep> sleep(std::chrono::nanoseconds delay, std::function<void()> wake) override {
    auto s = std::make_shared<BootSleep>();
    murvel::WorkerThreads::shared().start([s, delay, wake = std::move(wake)] {
      s->wait(delay);
      wake();
    });
    return s;
  }
};

}  // namespace

Deadline::Clock& Deadline::Clock::continuous() {
  static BootClock clock;
  return clock;
}

}  // namespace quorvin
