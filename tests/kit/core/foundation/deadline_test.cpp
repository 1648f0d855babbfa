#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/deadline.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

// Time moves only when the test advances it; a cancelled sleep wakes at once.
class ManualClock final : public Deadline::Clock {
public:
  class ManualSleep final : public Sleep {
  public:
    ManualSleep(ManualClock& c, std::chrono::nanoseconds at, std::function<void()> wake)
        : clock_(c), at_(at), wake_(std::move(wake)) {}
    void cancel() override {
      cancelled_ = true;
      wakeOnce();
    }
    void wakeOnce() {
      if (!woken_.exchange(true)) wake_();
    }
    ManualClock& clock_;
    std::chrono::nanoseconds at_;
    std::function<void()> wake_;
    std::atomic<bool> woken_{false};
    std::atomic<bool> cancelled_{false};
  };

  std::shared_ptr<Sleep> sleep(std::chrono::nanoseconds delay, std::function<void()> wake) override {
    std::shared_ptr<ManualSleep> s;
    {
      std::lock_guard l(mutex_);
      s = std::make_shared<ManualSleep>(*this, now_ + delay, std::move(wake));
      sleeps_.push_back(s);
      last_ = s;
    }
    if (delay <= 0ns) s->wakeOnce();
    return s;
  }

  void advance(std::chrono::nanoseconds by) {
    std::vector<std::shared_ptr<ManualSleep>> due;
    {
      std::lock_guard l(mutex_);
      now_ += by;
      for (auto& s : sleeps_)
        if (s->at_ <= now_) due.push_back(s);
    }
    for (auto& s : due) s->wakeOnce();
  }

  std::shared_ptr<ManualSleep> last() {
    std::lock_guard l(mutex_);
    return last_;
  }

private:
  std::mutex mutex_;
  std::chrono::nanoseconds now_{0};
  std::vector<std::shared_ptr<ManualSleep>> sleeps_;
  std::shared_ptr<ManualSleep> last_;
};

// Work that waits until the test lets it finish.
struct Latch {
  std::promise<void> go;
  std::shared_future<void> ready = go.get_future().share();
  std::atomic<bool> finished{false};
};

TEST(DeadlineTest, WorkBeforeTheLimitWinsAndEndsTheSleeper) {
  ManualClock clock;
  auto v = Deadline::value<int>(5s, nullptr, [] { return 42; }, clock);
  EXPECT_EQ(v, 42);
  ASSERT_TRUE(clock.last());
  EXPECT_TRUE(clock.last()->cancelled_);
}

TEST(DeadlineTest, FailingWorkGivesNothingAtOnce) {
  ManualClock clock;
  auto v = Deadline::value<int>(5s, nullptr, []() -> int { throw std::runtime_error("recogniser gone"); }, clock);
  EXPECT_EQ(v, std::nullopt);
  ASSERT_TRUE(clock.last());
  EXPECT_TRUE(clock.last()->cancelled_);  // answered by the work's end, not the limit
}

TEST(DeadlineTest, ExpiryGivesNothingAndTheWorkStillEnds) {
  ManualClock clock;
  auto latch = std::make_shared<Latch>();
  std::optional<int> result = 1;
  std::thread caller([&] {
    result = Deadline::value<int>(2s, nullptr, [latch] {
      latch->ready.wait();
      latch->finished = true;
      return 7;
    }, clock);
  });
  while (!clock.last()) std::this_thread::yield();
  clock.advance(1999ms);
  clock.advance(1ms);
  caller.join();
  EXPECT_EQ(result, std::nullopt);
  EXPECT_FALSE(latch->finished);
  latch->go.set_value();
  while (!latch->finished) std::this_thread::yield();
}

TEST(DeadlineTest, LimitOfZeroGivesNothingWhenTheWorkIsNotDone) {
  ManualClock clock;
  auto latch = std::make_shared<Latch>();
  auto v = Deadline::value<int>(0ns, nullptr, [latch] {
    latch->ready.wait();
    return 1;
  }, clock);
  EXPECT_EQ(v, std::nullopt);
  latch->go.set_value();
}

TEST(DeadlineTest, AbortFiredBeforeTheCallReturnsAtOnce) {
  ManualClock clock;
  auto abort = std::make_shared<Deadline::Abort>();
  abort->fire();
  auto latch = std::make_shared<Latch>();
  auto v = Deadline::value<int>(1h, abort, [latch] {
    latch->ready.wait();
    latch->finished = true;
    return 3;
  }, clock);
  EXPECT_EQ(v, std::nullopt);
  latch->go.set_value();
  while (!latch->finished) std::this_thread::yield();
}

TEST(DeadlineTest, OneAbortEndsEveryWaitingCallOnce) {
  ManualClock clock;
  auto abort = std::make_shared<Deadline::Abort>();
  auto latch = std::make_shared<Latch>();
  auto work = [latch] {
    latch->ready.wait();
    return 5;
  };
  std::atomic<int> returned{0};
  std::optional<int> a = 1, b = 1;
  std::thread t1([&] { a = Deadline::value<int>(1h, abort, work, clock); ++returned; });
  std::thread t2([&] { b = Deadline::value<int>(1h, abort, work, clock); ++returned; });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(returned, 0);
  int handlerRuns = 0;
  abort->addHandler([&] { ++handlerRuns; });
  abort->fire();
  t1.join();
  t2.join();
  EXPECT_EQ(a, std::nullopt);
  EXPECT_EQ(b, std::nullopt);
  EXPECT_TRUE(abort->isFired());
  abort->fire();
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_FALSE(abort->addHandler([] {}));
  latch->go.set_value();
}

// Work and limit at the same moment: exactly one outcome, delivered once.
TEST(DeadlineTest, RaceAtTheLimitDeliversOneOutcome) {
  for (int i = 0; i < 50; ++i) {
    ManualClock clock;
    auto go = std::make_shared<Latch>();
    std::optional<std::optional<int>> result;
    std::thread caller([&] { result = Deadline::value<int>(1s, nullptr, [go] {
                                 go->ready.wait();
                                 return 9;
                               }, clock); });
    while (!clock.last()) std::this_thread::yield();
    go->go.set_value();
    clock.advance(1s);
    caller.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result == std::nullopt || *result == 9);
  }
}

TEST(DeadlineTest, WorkSeesTheCallersNameOverride) {
  ManualClock clock;
  AppConfig::NameOverride scope("Funk");
  auto v = Deadline::value<std::string>(5s, nullptr, [] { return AppConfig::displayName(); }, clock);
  EXPECT_EQ(v, "Funk");
}

TEST(DeadlineTest, RealClockExpires) {
  auto latch = std::make_shared<Latch>();
  auto start = std::chrono::steady_clock::now();
  auto v = Deadline::value<int>(30ms, nullptr, [latch] {
    latch->ready.wait();
    return 1;
  });
  EXPECT_EQ(v, std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  latch->go.set_value();
  EXPECT_EQ(Deadline::value<int>(10s, nullptr, [] { return 2; }), 2);
}

}  // namespace
}  // namespace quorvin
