// GNOME's remote-desktop sessions on a headless Mutter: the clipboard one session offers is
// read by another and pasted by keysyms into a native Wayland Qt window; owner changes are
// counted once each, and a signal from anyone but Mutter changes nothing. Readers of the
// clipboard we offer that stop early or stall neither end this process nor hold it up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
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

// A remote-desktop session of the test's own that reads the clipboard through pipes it
// holds, at its own pace. It reads only once Mutter has told it of the owner's offer:
// before that, Mutter has nothing to hand it (or the clipboard before).
class PipeReader {
public:
  PipeReader() {
    if (sd_bus_open_user(&bus_) < 0) return;
    sd_bus_message* reply = nullptr;
    const char* path = nullptr;
    if (sd_bus_call_method(bus_, kService, "/org/gnome/Mutter/RemoteDesktop", kService, "CreateSession", nullptr,
                           &reply, "") < 0 ||
        sd_bus_message_read(reply, "o", &path) < 0 || !path) {
      sd_bus_message_unref(reply);
      return;
    }
    session_ = path;
    sd_bus_message_unref(reply);
    if (sd_bus_match_signal(bus_, &match_, nullptr, session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                            "SelectionOwnerChanged", onOwnerChanged, this) < 0)
      return;
    started_ = call("Start", nullptr, "") && call("EnableClipboard", nullptr, "a{sv}", 0);
  }
  ~PipeReader() {
    if (started_) call("Stop", nullptr, "");
    sd_bus_slot_unref(match_);
    if (bus_) sd_bus_flush_close_unref(bus_);
  }
  bool started() const { return started_; }
  // Waits until another session owns the clipboard with `type` on offer.
  bool waitForForeignOwner(const std::string& type, std::chrono::milliseconds timeout) {
    return testing::waitUntil(
        [&] {
          while (sd_bus_process(bus_, nullptr) > 0) {
          }
          return foreignOwner_ && std::find(types_.begin(), types_.end(), type) != types_.end();
        },
        timeout);
  }
  // The read end of a pipe that Mutter fills with the clipboard's `type`; -1 when refused.
  int open(const char* type) {
    sd_bus_message* reply = nullptr;
    int fd = -1;
    if (call("SelectionRead", &reply, "s", type) && sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) {
      fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    } else {
      fd = -1;
    }
    sd_bus_message_unref(reply);
    return fd;
  }

private:
  static constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
  template <typename... A>
  bool call(const char* member, sd_bus_message** reply, const char* types, A... args) {
    return sd_bus_call_method(bus_, kService, session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", member,
                              nullptr, reply, types, args...) >= 0;
  }
  // a{sv}: "mime-types" (as) and "session-is-owner" (b).
  static int onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PipeReader*>(userdata);
    bool owner = false;
    std::vector<std::string> types;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(m, "s", &key) < 0 || !key) return 0;
      if (std::strcmp(key, "session-is-owner") == 0) {
        int b = 0;
        if (sd_bus_message_read(m, "v", "b", &b) < 0) return 0;
        owner = b != 0;
      } else if (std::strcmp(key, "mime-types") == 0) {
        // Mutter 43 wraps the list in a struct.
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(m, nullptr, &contents) < 0 || !contents) return 0;
        const bool wrapped = std::strcmp(contents, "(as)") == 0;
        if (sd_bus_message_enter_container(m, 'v', contents) < 0) return 0;
        if (wrapped && sd_bus_message_enter_container(m, 'r', "as") < 0) return 0;
        if (sd_bus_message_enter_container(m, 'a', "s") < 0) return 0;
        const char* t = nullptr;
        while (sd_bus_message_read(m, "s", &t) > 0) types.emplace_back(t);
        sd_bus_message_exit_container(m);
        if (wrapped) sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
      } else if (sd_bus_message_skip(m, "v") < 0) {
        return 0;
      }
      sd_bus_message_exit_container(m);
    }
    // An owner change without types is a cleared clipboard.
    self->foreignOwner_ = !owner && !types.empty();
    self->types_ = std::move(types);
    return 0;
  }
  sd_bus* bus_ = nullptr;
  sd_bus_slot* match_ = nullptr;
  std::string session_;
  bool started_ = false;
  bool foreignOwner_ = false;
  std::vector<std::string> types_;
};

std::string readToEnd(int fd, size_t most = SIZE_MAX) {
  std::string out;
  char chunk[4096];
  ssize_t n;
  while (out.size() < most && (n = ::read(fd, chunk, std::min(sizeof chunk, most - out.size()))) > 0) {
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

// As in a process that never chose otherwise: a write into a pipe without a reader would
// end it with SIGPIPE.
struct DefaultSigpipe {
  DefaultSigpipe() {
    ::sigaction(SIGPIPE, nullptr, &before);
    ::signal(SIGPIPE, SIG_DFL);
  }
  ~DefaultSigpipe() { ::sigaction(SIGPIPE, &before, nullptr); }
  struct sigaction before {};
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

TEST_F(MutterRemoteDesktopTest, ReadersThatStopEarlyOrStallNeitherEndNorFreezeTheOwner) {
  DefaultSigpipe sigpipe;
  ServedSession owner;
  ASSERT_TRUE(owner.started());
  PipeReader reader;
  ASSERT_TRUE(reader.started());
  // A MiB on the clipboard, as a restored image would be.
  const std::string item(1 << 20, 'x');
  ASSERT_TRUE(owner.on<bool>([&](MutterRemoteDesktop& rd) { return rd.setClipboard({{"text/plain", item}}); }));
  ASSERT_TRUE(reader.waitForForeignOwner("text/plain", 60s)) << "Mutter never told the reader of the offer";
  auto transfers = [&] { return owner.on<size_t>([](MutterRemoteDesktop& rd) { return rd.clipboardTransfers(); }); };

  // A reader that stops after ten bytes. Mutter may still refuse a read or hand over an
  // empty pipe while it settles the new owner: read again then.
  std::string first;
  EXPECT_TRUE(testing::waitUntil(
      [&] {
        const int early = reader.open("text/plain");
        first = early < 0 ? std::string() : readToEnd(early, 10);
        if (early >= 0) ::close(early);
        return first == std::string(10, 'x');
      },
      60s))
      << first;
  EXPECT_TRUE(testing::waitUntil([&] { return transfers() == 0; }, 60s));

  // A reader that stalls: the owner's loop answers meanwhile (it tells of the transfer
  // under way), drops the transfer at its deadline, and the reader finds the end early.
  // Mutter hands an owner one transfer at a time, so no second reader is served meanwhile.
  const int stalled = reader.open("text/plain");
  ASSERT_GE(stalled, 0);
  EXPECT_TRUE(testing::waitUntil([&] { return transfers() == 1; }, 60s)) << "the stalled read began";
  EXPECT_TRUE(testing::waitUntil([&] { return transfers() == 0; }, 60s));
  EXPECT_LT(readToEnd(stalled).size(), item.size());
  ::close(stalled);
  EXPECT_TRUE(owner.on<bool>([](MutterRemoteDesktop& rd) { return rd.alive(); }));
}

}  // namespace
}  // namespace murvel
