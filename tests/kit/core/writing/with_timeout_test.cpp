#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "kit/core/writing/text_writing.h"
#include "kit/core/writing/with_timeout.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

// A clock whose sleeps end only when the test fires them.
class HandClock final : public Deadline::Clock {
public:
  class HandSleep final : public Sleep {
  public:
    explicit HandSleep(std::function<void()> w) : wake(std::move(w)) {}
    void cancel() override { cancelled = true; }
    void fire() {
      if (!fired.exchange(true)) wake();
    }
    std::function<void()> wake;
    std::atomic<bool> fired{false};
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<Sleep> sleep(std::chrono::nanoseconds, std::function<void()> wake) override {
    auto s = std::make_shared<HandSleep>(std::move(wake));
    std::lock_guard l(m);
    last = s;
    return s;
  }
  std::shared_ptr<HandSleep> lastSleep() {
    std::lock_guard l(m);
    return last;
  }
  std::mutex m;
  std::shared_ptr<HandSleep> last;
};

enum class Outcome { value, timedOut, cancelled, ownError };

Outcome classify(const std::function<int()>& call) {
  try {
    EXPECT_EQ(call(), 7);
    return Outcome::value;
  } catch (const TextWriterError& e) {
    EXPECT_EQ(e, TextWriterError::timedOut());
    return Outcome::timedOut;
  } catch (const CancellationError&) {
    return Outcome::cancelled;
  } catch (const std::runtime_error&) {
    return Outcome::ownError;
  }
}

TEST(WithTimeoutTest, TheFirstOfWorkTimerAndCancellationWinsExactlyOnce) {
  // Work, timer and cancellation released in a random order from three threads, many times.
  for (int round = 0; round < 300; ++round) {
    HandClock clock;
    std::promise<void> releaseWork;
    auto workGo = releaseWork.get_future().share();
    std::stop_source caller;
    const bool failing = round % 2 == 1;
    auto result = std::async(std::launch::async, [&] {
      return classify([&] {
        return withTimeout<int>(
            1h,
            [&, workGo, failing](std::stop_token t) {
              workGo.wait();
              (void)t;
              if (failing) throw std::runtime_error("own");
              return 7;
            },
            caller.get_token(), clock);
      });
    });
    while (!clock.lastSleep()) std::this_thread::yield();
    std::thread a([&] { releaseWork.set_value(); });
    std::thread b([&] { clock.lastSleep()->fire(); });
    std::thread c([&] { caller.request_stop(); });
    a.join();
    b.join();
    c.join();
    const Outcome got = result.get();
    // Whatever won, exactly one outcome came back, and the timer was never cancelled.
    EXPECT_FALSE(clock.lastSleep()->cancelled.load());
    if (got == Outcome::value || got == Outcome::ownError) {
      EXPECT_EQ(got, failing ? Outcome::ownError : Outcome::value);
    }
    // A party that comes after the winner changes nothing: firing again is harmless.
    clock.lastSleep()->fire();
    caller.request_stop();
  }
}

TEST(WithTimeoutTest, EachPartyAloneDecides) {
  {
    HandClock clock;
    EXPECT_EQ(classify([&] { return withTimeout<int>(1h, [](std::stop_token) { return 7; }, {}, clock); }),
              Outcome::value);
    EXPECT_FALSE(clock.lastSleep()->fired);  // the timer runs on, its later offer is dropped
    clock.lastSleep()->fire();
  }
  {
    HandClock clock;
    std::atomic<bool> stopped{false};
    std::promise<void> never;
    auto hang = never.get_future().share();
    auto r = std::async(std::launch::async, [&] {
      return classify([&] {
        return withTimeout<int>(1h, [&, hang](std::stop_token t) {
          std::stop_callback cb(t, [&] { stopped = true; });
          hang.wait_for(2s);
          return 7;
        }, {}, clock);
      });
    });
    while (!clock.lastSleep()) std::this_thread::yield();
    clock.lastSleep()->fire();
    EXPECT_EQ(r.get(), Outcome::timedOut);
    for (int i = 0; i < 200 && !stopped; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(stopped);  // the work was told to stop
  }
  {
    HandClock clock;
    EXPECT_EQ(classify([&] {
      return withTimeout<int>(1h, [](std::stop_token) -> int { throw std::runtime_error("own"); }, {}, clock);
    }), Outcome::ownError);
  }
  {
    // Cancelled before the call: the outcome waits until the caller is attached.
    HandClock clock;
    std::stop_source caller;
    caller.request_stop();
    std::atomic<bool> workStarted{false};
    EXPECT_EQ(classify([&] {
      return withTimeout<int>(1h, [&](std::stop_token t) {
        workStarted = true;
        EXPECT_TRUE(t.stop_requested());
        return 7;
      }, caller.get_token(), clock);
    }), Outcome::cancelled);
    for (int i = 0; i < 200 && !workStarted; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(workStarted);
    EXPECT_FALSE(clock.lastSleep()->cancelled);
  }
}

TEST(WithTimeoutTest, RealClockGivesTimedOutForSlowWork) {
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_THROW(withTimeout<int>(50ms,
                                [](std::stop_token t) {
                                  std::mutex m;
                                  std::condition_variable_any cv;
                                  std::unique_lock l(m);
                                  cv.wait_for(l, t, 5s, [] { return false; });
                                  return 1;
                                }),
               TextWriterError);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
}

class RequiredOnly final : public TextWriting {
public:
  using TextWriting::rewrite;
  TextWriterAvailability availability(const std::string&) override { return TextWriterAvailability::notReady; }
  std::string reply(const std::string&, const std::string&, Tone, const std::string&, std::stop_token) override {
    return "r";
  }
  std::string rewrite(const std::string& text, Tone, const std::string&, const std::vector<std::string>& keep,
                      std::stop_token = {}) override {
    return text + "+" + std::to_string(keep.size());
  }
};

TEST(TextWritingTest, DefaultsAndScriptedWriter) {
  RequiredOnly w;
  EXPECT_EQ(w.translate("Hallo", "en"), "Hallo");
  EXPECT_EQ(w.transform("Hallo", "kürzer", "de"), "Hallo");
  EXPECT_EQ(w.retone("a", Tone::casual, "de", {"x"}, true), w.rewrite("a", Tone::casual, "de", {"x"}));
  EXPECT_EQ(w.rewrite("a", Tone::casual, "de"), "a+0");

  ScriptedTextWriter s;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(s.reply("m", "Bis gleich", Tone::original, "de"), "Bis gleich");
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 400ms);
  EXPECT_EQ(s.reply("m", "egal", Tone::polite, "de"),
            "Mache ich gern! Ich schaffe es allerdings erst um 18 Uhr. Passt das für dich?");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(s.reply("m", "x", Tone::clear, "de", stop.get_token()), CancellationError);

  EXPECT_EQ(textWriterAvailabilityFromRaw("notEnabled"), TextWriterAvailability::notEnabled);
  EXPECT_EQ(textWriterAvailabilityFromRaw("other"), std::nullopt);
  EXPECT_EQ(rawValue(TextWriterAvailability::unsupportedLanguage), "unsupportedLanguage");
}

}  // namespace
}  // namespace quorvin
