// Name-only notifications across processes on the private session bus of test-env.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/flow/flow_ipc.h"
#include "kit/core/link/darwin_notification.h"
#include "platform/bus/session_bus_notifications.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

class Counter {
public:
  void hit() {
    std::lock_guard<std::mutex> lock(m_);
    ++n_;
    cv_.notify_all();
  }
  bool waitFor(int n, std::chrono::milliseconds timeout = 3000ms) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return n_ >= n; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(m_);
    return n_;
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  int n_ = 0;
};

// Runs `work` in a child process and waits for it.
template <class F>
void inChild(F work) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class NotificationTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run inside scripts/test-env)";
    DarwinNotification::install(std::make_shared<murvel::SessionBusNotifications>());
  }
  void TearDown() override { DarwinNotification::install(nullptr); }
};

TEST_F(NotificationTest, EveryObserverOfTheNameGetsOneCallPerPost) {
  Counter a, b, other;
  DarwinNotification first("app.murvel.Murvel.test.one", [&] { a.hit(); });
  DarwinNotification second("app.murvel.Murvel.test.one", [&] { b.hit(); });
  DarwinNotification third("app.murvel.Murvel.test.two", [&] { other.hit(); });
  ASSERT_TRUE(first.isObserving() && second.isObserving() && third.isObserving());
  inChild([] { DarwinNotification::post("app.murvel.Murvel.test.one"); });
  EXPECT_TRUE(a.waitFor(1));
  EXPECT_TRUE(b.waitFor(1));
  inChild([] { DarwinNotification::post("app.murvel.Murvel.test.one"); });
  EXPECT_TRUE(a.waitFor(2));
  EXPECT_TRUE(b.waitFor(2));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(b.count(), 2);
  EXPECT_EQ(other.count(), 0);
}

TEST_F(NotificationTest, ASignalFromAnyProcessOnTheBusIsDelivered) {
  Counter c;
  DarwinNotification observer("app.murvel.Murvel.keyboard.command", [&] { c.hit(); });
  auto a = murvel::SessionBusNotifications::addressOf("app.murvel.Murvel.keyboard.command");
  EXPECT_EQ(a.interface, "app.murvel.Murvel.keyboard");
  EXPECT_EQ(a.member, "command");
  EXPECT_EQ(a.path, "/app/murvel/Murvel/keyboard");
  std::string cmd = "dbus-send --session --type=signal " + a.path + " " + a.interface + "." + a.member;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(c.waitFor(1));
}

TEST_F(NotificationTest, NoCallAfterDestruction) {
  Counter c;
  auto observer = std::make_unique<DarwinNotification>("app.murvel.Murvel.test.gone", [&] { c.hit(); });
  DarwinNotification::post("app.murvel.Murvel.test.gone");
  ASSERT_TRUE(c.waitFor(1));
  observer.reset();
  DarwinNotification::post("app.murvel.Murvel.test.gone");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(c.count(), 1);
}

TEST_F(NotificationTest, AHandlerMayDestroyItsOwnObserver) {
  Counter c;
  std::mutex m;
  std::unique_ptr<DarwinNotification> observer;
  {
    std::lock_guard<std::mutex> lock(m);
    observer = std::make_unique<DarwinNotification>("app.murvel.Murvel.test.self", [&] {
      std::unique_ptr<DarwinNotification> mine;
      {
        std::lock_guard<std::mutex> lock(m);
        mine = std::move(observer);
      }
      mine.reset();  // destroys the observer from inside its own handler
      c.hit();
    });
  }
  DarwinNotification::post("app.murvel.Murvel.test.self");
  ASSERT_TRUE(c.waitFor(1));
  DarwinNotification::post("app.murvel.Murvel.test.self");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(c.count(), 1);
}

TEST_F(NotificationTest, FlowCommandFromAnotherProcess) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("flow-system-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  murvel::MurvelFlowIPCStore host(dir);
  Counter posted;
  std::optional<murvel::MurvelFlowCommand> seen;
  std::mutex m;
  murvel::MurvelDarwinObserver observer(murvel::MurvelFlowNotification::commandPosted(), [&] {
    auto c = host.readCommand();
    {
      std::lock_guard<std::mutex> lock(m);
      seen = c;
    }
    posted.hit();
  });
  ASSERT_TRUE(observer.isObserving());
  inChild([&] {
    murvel::MurvelFlowIPCStore client(dir);
    client.writeCommand({murvel::MurvelFlowCommand::Kind::start, "r-7", std::string("mail"),
                         std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())},
                        true);
  });
  ASSERT_TRUE(posted.waitFor(1));
  std::lock_guard<std::mutex> lock(m);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->requestID, "r-7");
  EXPECT_EQ(seen->modeID, "mail");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvin
