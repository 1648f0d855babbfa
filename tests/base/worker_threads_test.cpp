#include "base/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace murvel {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThreads, ShutdownJoinsWhatEndedAndGivesUpOnWhatRunsPastTheBound) {
  WorkerThreads threads;
  std::atomic<int> ran{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  threads.start([&] { ++ran; });
  threads.start([&, released] {
    released.wait();
    ++ran;
  });
  threads.start([] { throw std::runtime_error("dropped"); });
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(threads.joinAll(100ms), 1u);  // the blocked one
  EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);
  EXPECT_EQ(ran, 1);
  release.set_value();
  EXPECT_EQ(threads.joinAll(5s), 0u);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(threads.running(), 0u);
}

TEST(WorkerThreads, AThreadThatEndsItsOwnOwnerIsJoinedOnceItHasEnded) {
  WorkerThreads threads;
  std::promise<std::thread*> slot;
  std::promise<void> adopted;
  std::promise<void> release;
  std::thread worker;
  std::thread* self = &worker;
  worker = std::thread([&, fut = slot.get_future()]() mutable {
    std::thread* mine = fut.get();
    threads.adoptCurrent(std::move(*mine));
    adopted.set_value();
    release.get_future().wait();
  });
  slot.set_value(self);
  adopted.get_future().wait();
  EXPECT_FALSE(worker.joinable());
  EXPECT_EQ(threads.joinAll(50ms), 1u);
  release.set_value();
  EXPECT_EQ(threads.joinAll(5s), 0u);
}

}  // namespace
}  // namespace murvel
