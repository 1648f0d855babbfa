// The keyboard channel and inbox between two processes on the private session bus.
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kit/core/link/darwin_notification.h"
#include "platform/bus/session_bus_notifications.h"
#include "kit/core/link/keyboard_channel.h"
#include "kit/core/link/keyboard_inbox.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KeyboardLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run inside scripts/test-env)";
    DarwinNotification::install(std::make_shared<murvel::SessionBusNotifications>());
    base_ = fs::temp_directory_path() / ("keyboard-link-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override {
    DarwinNotification::install(nullptr);
    fs::remove_all(base_);
  }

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

  // Waits until `ready` holds, re-checked on every notification.
  template <class Ready>
  bool waitUntil(std::mutex& m, std::condition_variable& cv, Ready ready) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, 3s, ready);
  }

  fs::path base_;
};

TEST_F(KeyboardLinkTest, TheHostReadsACommandTheKeyboardQueued) {
  KeyboardChannel host(base_);
  std::mutex m;
  std::condition_variable cv;
  std::vector<KeyboardBridge::Command> seen;
  DarwinNotification observer(KeyboardBridge::commandNotification(), [&] {
    auto commands = host.readCommands();
    std::lock_guard<std::mutex> lock(m);
    seen = commands;
    cv.notify_all();
  });
  ASSERT_TRUE(observer.isObserving());
  auto id = murvel::Uuid::random();
  inChild([&] {
    KeyboardChannel keyboard(base_);
    keyboard.send({{id, KeyboardBridge::Command::Kind::start, KeyboardBridge::Mode::reply, std::string("Wie geht's?"),
                    Tone::casual, std::nullopt, std::chrono::system_clock::now()}},
                  true);
  });
  ASSERT_TRUE(waitUntil(m, cv, [&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0].id, id);
  EXPECT_EQ(seen[0].context, "Wie geht's?");
  EXPECT_EQ(seen[0].tone, Tone::casual);
}

TEST_F(KeyboardLinkTest, TheKeyboardSeesTheHostsState) {
  KeyboardChannel keyboard(base_);
  std::mutex m;
  std::condition_variable cv;
  std::optional<KeyboardBridge::State> seen;
  DarwinNotification observer(KeyboardBridge::stateNotification(), [&] {
    auto state = keyboard.readState();
    std::lock_guard<std::mutex> lock(m);
    seen = state;
    cv.notify_all();
  });
  inChild([&] {
    KeyboardBridge::State s;
    s.phase = KeyboardBridge::State::Phase::listening;
    s.live = "Hallo";
    s.profileName = "Privat";
    s.languageName = "Deutsch";
    s.updatedAt = std::chrono::system_clock::now();
    KeyboardChannel(base_).write(s, true);
  });
  ASSERT_TRUE(waitUntil(m, cv, [&] { return seen.has_value(); }));
  EXPECT_EQ(seen->live, "Hallo");
}

TEST_F(KeyboardLinkTest, TheHostReadsTheInboxWhenTheKeyboardAppends) {
  KeyboardInbox host(base_);
  std::mutex m;
  std::condition_variable cv;
  std::vector<KeyboardInboxEntry> seen;
  DarwinNotification observer(KeyboardInbox::notification(), [&] {
    auto entries = host.read();
    std::lock_guard<std::mutex> lock(m);
    seen = entries;
    cv.notify_all();
  });
  inChild([&] {
    KeyboardInbox keyboard(base_);
    keyboard.append(KeyboardInboxEntry{murvel::Uuid::random(), "Diktat", "diktat", std::nullopt, 1.5,
                                       std::chrono::system_clock::now(), std::nullopt, Tone::clear});
  });
  ASSERT_TRUE(waitUntil(m, cv, [&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0].text, "Diktat");
  host.remove({seen[0].id});
  EXPECT_TRUE(host.read().empty());
}

}  // namespace
}  // namespace quorvin
