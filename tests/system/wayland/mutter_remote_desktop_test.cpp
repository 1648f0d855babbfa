// GNOME's remote-desktop sessions on a headless Mutter: the clipboard one session offers is
// read by another and pasted by keysyms into a native Wayland Qt window; owner changes are
// counted once each, and a signal from anyone but Mutter changes nothing.
#include <gtest/gtest.h>

#include <poll.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/gnome/mutter_remote_desktop.h"
#include "system/desktop/test_window_process.h"
#include "system/wayland/mutter_session.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;
using gnome::MutterRemoteDesktop;

std::string textOf(const desktop::ClipboardSnapshot& snapshot) {
  if (snapshot.empty()) return {};
  for (const auto& [type, bytes] : snapshot.front()) {
    if (type == "text/plain;charset=utf-8") return bytes;
  }
  return {};
}

// A session served on a thread of its own, as the application's main loop serves its own:
// another session in this process can then read what it offers.
class ServedSession {
public:
  ServedSession() : rd_(MutterRemoteDesktop::start()) {
    if (rd_) thread_ = std::thread([this] { loop(); });
  }
  ~ServedSession() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool started() const { return rd_ != nullptr; }
  // Runs `fn` on the session's thread and waits for it.
  template <typename T>
  T on(std::function<T(MutterRemoteDesktop&)> fn) {
    std::promise<T> result;
    {
      std::lock_guard g(m_);
      jobs_.push_back([&] { result.set_value(fn(*rd_)); });
    }
    return result.get_future().get();
  }

private:
  void loop() {
    while (!stop_) {
      std::vector<std::function<void()>> jobs;
      {
        std::lock_guard g(m_);
        jobs.swap(jobs_);
      }
      for (auto& job : jobs) job();
      pollfd p{rd_->fd(), POLLIN, 0};
      ::poll(&p, 1, 10);
      rd_->dispatch();
    }
  }
  std::unique_ptr<MutterRemoteDesktop> rd_;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::mutex m_;
  std::vector<std::function<void()>> jobs_;
};

class MutterRemoteDesktopTest : public ::testing::Test {
protected:
  void SetUp() override {
    MURVEL_REQUIRE(testing::MutterSession::missingPrograms());
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run in scripts/test-env)";
    mutter_ = std::make_unique<testing::MutterSession>();
    ASSERT_TRUE(mutter_->running()) << "headless mutter did not start";
  }
  std::unique_ptr<testing::MutterSession> mutter_;
};

TEST_F(MutterRemoteDesktopTest, ClipboardOfferedByOneSessionIsReadCountedAndPasted) {
  ServedSession owner;
  ASSERT_TRUE(owner.started());
  auto reader = MutterRemoteDesktop::start();
  ASSERT_TRUE(reader);
  const uint64_t before = reader->clipboardChangeCount();

  gnome::MutterClipboard ownerClipboard(*reader);  // the reader's own guard, used below
  ASSERT_TRUE(owner.on<bool>([](MutterRemoteDesktop& rd) {
    return gnome::MutterClipboard(rd).setText("über Mutter eingefügt");
  }));
  EXPECT_EQ(owner.on<uint64_t>([](MutterRemoteDesktop& rd) { return rd.clipboardChangeCount(); }), 1u)
      << "our own offer counts once, its echo not again";
  ASSERT_TRUE(testing::waitUntil([&] { return reader->clipboardChangeCount() > before; }, 3s));
  EXPECT_EQ(textOf(ownerClipboard.snapshot()), "über Mutter eingefügt");
  // The owner reads its own offer without asking Mutter.
  EXPECT_EQ(textOf(owner.on<desktop::ClipboardSnapshot>(
                [](MutterRemoteDesktop& rd) { return rd.clipboardSnapshot(500ms); })),
            "über Mutter eingefügt");

  // The paste chord, as keysyms, into a native Wayland window.
  // A headless seat has no keyboard until a first key arrives; a window that maps before
  // then never binds one.
  ASSERT_TRUE(reader->sendKeysym(0xffe1, true) && reader->sendKeysym(0xffe1, false));
  testing::guiApp();
  mutter_->useFromThisProcess();
  setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Murvel Mutter-Ziel");
  unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  testing::spinEvents(500ms);
  ASSERT_TRUE(owner.on<bool>([](MutterRemoteDesktop& rd) { return rd.postPaste(); }));
  EXPECT_EQ(window.waitForLine("TEXT:", 5s), std::optional<std::string>("über Mutter eingefügt"));

  // A new owner elsewhere counts for the old one, which then reads the new clipboard.
  const uint64_t ownerCount = owner.on<uint64_t>([](MutterRemoteDesktop& rd) { return rd.clipboardChangeCount(); });
  ASSERT_TRUE(ownerClipboard.setText("danach kopiert"));
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        return owner.on<uint64_t>([](MutterRemoteDesktop& rd) { return rd.clipboardChangeCount(); }) > ownerCount;
      },
      3s));
  // The reader serves its offer on this thread while the owner reads it.
  auto read = std::async(std::launch::async, [&] {
    return owner.on<desktop::ClipboardSnapshot>([](MutterRemoteDesktop& rd) { return rd.clipboardSnapshot(1500ms); });
  });
  while (read.wait_for(5ms) != std::future_status::ready) reader->dispatch();
  EXPECT_EQ(textOf(read.get()), "danach kopiert");
}

TEST_F(MutterRemoteDesktopTest, SignalsFromAnotherPeerChangeNothing) {
  auto rd = MutterRemoteDesktop::start();
  ASSERT_TRUE(rd);
  gnome::MutterClipboard clipboard(*rd);
  ASSERT_TRUE(clipboard.setText("meins"));
  const uint64_t count = rd->clipboardChangeCount();

  // Another program on the bus sends the session's signals: a new owner and a transfer.
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_open_user(&bus), 0);
  sd_bus_message* m = nullptr;
  ASSERT_GE(sd_bus_message_new_signal(bus, &m, rd->sessionPath().c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                      "SelectionOwnerChanged"),
            0);
  ASSERT_GE(sd_bus_message_append(m, "a{sv}", 1, "session-is-owner", "b", 0), 0);
  ASSERT_GE(sd_bus_send(bus, m, nullptr), 0);
  sd_bus_message_unref(m);
  ASSERT_GE(sd_bus_emit_signal(bus, rd->sessionPath().c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Closed", ""),
            0);
  sd_bus_flush(bus);
  sd_bus_flush_close_unref(bus);

  testing::waitUntil([] { return false; }, 300ms);
  rd->dispatch();
  EXPECT_EQ(rd->clipboardChangeCount(), count);
  EXPECT_TRUE(rd->alive());
  EXPECT_EQ(textOf(clipboard.snapshot()), "meins");
}

}  // namespace
}  // namespace murvel
