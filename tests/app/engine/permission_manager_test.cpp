#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/engine/permission_manager.h"
#include "app/ui/ui_test_support.h"
#include "base/worker_threads.h"
#include "fakes/run_task.h"

namespace murvel {
namespace {

bool spinUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

TEST(PermissionManager, NotifiesOnlyOnChange) {
  uitest::ensureGuiApplication();
  std::atomic<bool> mic = false, acc = false, enabled = false;
  std::atomic<int> probed = 0;
  PermissionManager m(PermissionManager::Probes{[&] { return mic.load(); },
                                               [&] {
                                                 ++probed;
                                                 return acc && enabled;
                                               },
                                               [&] { return enabled = true; }, [] { return QString(); }});
  int micSignals = 0, accSignals = 0;
  QObject::connect(&m, &PermissionManager::microphoneAuthorizedChanged, [&] { ++micSignals; });
  QObject::connect(&m, &PermissionManager::accessibilityAuthorizedChanged, [&] { ++accSignals; });
  // Each answer is applied by the event loop after its probe ran.
  auto settle = [&](int probes) {
    EXPECT_TRUE(spinUntil([&] { return probed.load() >= probes; }));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };
  m.refresh();
  settle(1);
  EXPECT_EQ(micSignals + accSignals, 0);
  mic = true;
  acc = true;
  m.refresh();
  settle(2);
  m.refresh();
  settle(3);
  EXPECT_TRUE(m.microphoneAuthorized());
  EXPECT_FALSE(m.accessibilityAuthorized()) << "the switch is still off";
  EXPECT_EQ(micSignals, 1);
  m.promptAccessibility();
  settle(4);
  EXPECT_TRUE(m.accessibilityAuthorized());
  EXPECT_EQ(accSignals, 1);
  EXPECT_TRUE(testing::runTask(m.requestMicrophoneOffThread()));
  EXPECT_EQ(micSignals, 1);
}

// The probes block on a hung bus or sound server: they must never run on the GUI thread,
// and their answers arrive there.
TEST(PermissionManager, ProbesRunOffTheGuiThreadAndAnswerOnIt) {
  uitest::ensureGuiApplication();
  const auto gui = std::this_thread::get_id();
  std::mutex m;
  std::vector<std::thread::id> probeThreads;
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
  PermissionManager::Probes probes;
  probes.microphone = [&] {
    {
      std::lock_guard g(m);
      probeThreads.push_back(std::this_thread::get_id());
    }
    ++calls;
    // A hung sound server: the GUI thread must go on meanwhile.
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  };
  probes.accessibility = [&] {
    std::lock_guard g(m);
    probeThreads.push_back(std::this_thread::get_id());
    return true;
  };
  probes.enableAccessibility = [&] {
    std::lock_guard g(m);
    probeThreads.push_back(std::this_thread::get_id());
    return true;
  };
  probes.unavailableReason = [] { return QString(); };
  PermissionManager manager(probes);
  std::vector<std::thread::id> emittedOn;
  QObject::connect(&manager, &PermissionManager::microphoneAuthorizedChanged, [&] {
    emittedOn.push_back(std::this_thread::get_id());
  });
  manager.refresh();
  // Refreshes asked while one probe hangs are merged, not queued up every 2 s.
  for (int i = 0; i < 5; ++i) manager.refresh();
  EXPECT_FALSE(manager.microphoneAuthorized());
  release = true;
  ASSERT_TRUE(spinUntil([&] { return manager.microphoneAuthorized() && manager.accessibilityAuthorized(); }));
  EXPECT_LE(calls.load(), 2);
  manager.promptAccessibility();
  ASSERT_TRUE(spinUntil([&] {
    std::lock_guard g(m);
    return probeThreads.size() >= 5;
  }));
  std::lock_guard g(m);
  for (auto id : probeThreads) EXPECT_NE(id, gui);
  ASSERT_EQ(emittedOn.size(), 1u);
  EXPECT_EQ(emittedOn.front(), gui);
}

// The microphone button's request: the window goes on while the sound server hangs, and
// the flag follows the answer when it comes.
TEST(PermissionManager, MicrophoneRequestAwaitsTheProbeOffTheGuiThread) {
  uitest::ensureGuiApplication();
  const auto gui = std::this_thread::get_id();
  std::atomic<bool> release{false};
  std::atomic<bool> probedOnGui{false};
  std::atomic<int> probes{0};
  PermissionManager::Probes p;
  p.microphone = [&] {
    if (std::this_thread::get_id() == gui) probedOnGui = true;
    ++probes;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  };
  p.accessibility = [] { return false; };
  p.enableAccessibility = [] { return false; };
  p.unavailableReason = [] { return QString(); };
  PermissionManager manager(p);
  std::optional<bool> answer;
  auto request = [&]() -> QCoro::Task<> { answer = co_await manager.requestMicrophoneOffThread(); };
  auto task = request();
  // Back on the GUI thread while the probe hangs: its events are served.
  ASSERT_TRUE(spinUntil([&] { return probes.load() == 1; }));
  bool timerFired = false;
  QTimer::singleShot(10, [&] { timerFired = true; });
  EXPECT_TRUE(spinUntil([&] { return timerFired; }));
  EXPECT_FALSE(answer.has_value());
  EXPECT_FALSE(manager.microphoneAuthorized());
  release = true;
  ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  EXPECT_TRUE(manager.microphoneAuthorized());
  EXPECT_FALSE(probedOnGui.load());
}

// A manager that goes away while its probe still hangs receives nothing afterwards.
TEST(PermissionManager, AnAnswerAfterTheManagerIsGoneIsDropped) {
  uitest::ensureGuiApplication();
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  PermissionManager::Probes probes;
  probes.microphone = [&] {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  };
  probes.accessibility = [&] {
    done = true;
    return true;
  };
  {
    PermissionManager manager(probes);
    manager.refresh();
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
  }
  // The worker is owned: shutdown waits for it only up to its bound while the probe hangs.
  EXPECT_EQ(WorkerThreads::shared().joinAll(std::chrono::milliseconds(50)), 1u);
  release = true;
  ASSERT_TRUE(spinUntil([&] { return done.load(); }));
  EXPECT_EQ(WorkerThreads::shared().joinAll(std::chrono::seconds(5)), 0u);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace
}  // namespace murvel
