// The X11 and AT-SPI layers against Xvfb, openbox and the accessibility bus of scripts/test-env.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <thread>
#include <poll.h>

#include <X11/keysym.h>

#include "platform/atspi/a11y_status.h"
#include "platform/atspi/focused_text.h"
#include "platform/x11/active_window.h"
#include "platform/x11/raw_key_monitor.h"
#include "platform/x11/session.h"
#include "test_window_process.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::TestWindowProcess;
using testing::waitUntil;

// Drives a separate test window through text commands and replies, and checks what the X11 and
// accessibility readers report about it. Commands go out with send, and waitForLine holds the test
// until the window has answered, so a read follows the change it checks. What the desktop settles
// in its own time, such as focus, is polled with waitUntil. The skip in this macro returns from
// the enclosing function, so it belongs directly in a test body.
#define REQUIRE_X11()                                                                  \
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)"

TEST(DesktopX11, SessionIsUsable) {
  REQUIRE_X11();
  EXPECT_EQ(x11::detectSession(), x11::SessionKind::x11);
}

TEST(DesktopX11, ReadsTheActiveWindowsClassTitleAndProcess) {
  REQUIRE_X11();
  TestWindowProcess window("Grüße – Testfenster");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  auto reader = x11::ActiveWindowReader::open();
  ASSERT_TRUE(reader);
  std::optional<x11::WindowInfo> info;
  // READY does not mean active yet, so the read repeats until the active window carries the
  // helper's pid; info keeps the last answer for the checks below.
  ASSERT_TRUE(waitUntil(
      [&] {
        info = reader->activeWindow();
        return info && info->pid == window.pid();
      },
      5s));
  EXPECT_EQ(info->title, std::optional<std::string>("Grüße – Testfenster"));
  EXPECT_EQ(info->wmInstance, "murvel_test_window");
  EXPECT_FALSE(info->wmClass.empty());
}

TEST(DesktopX11, RawEventsSeeKeysSentWithXTest) {
  REQUIRE_X11();
  auto monitor = x11::RawKeyMonitor::open();
  ASSERT_TRUE(monitor);
  const auto altR = monitor->keycodesFor(XK_Alt_R);
  ASSERT_FALSE(altR.empty());
  ASSERT_EQ(std::system("xdotool keydown 108 sleep 0.1 keyup 108"), 0);
  std::vector<x11::RawKeyEvent> events;
  waitUntil(
      [&] {
        pollfd p{monitor->fd(), POLLIN, 0};
        // Waits at most 10 ms, so the lambda returns often enough for the 3 s limit to be checked.
        poll(&p, 1, 10);
        for (const auto& e : monitor->readPending()) events.push_back(e);
        return events.size() >= 2;
      },
      3s);
  // The wait's own result is ignored; this check reports missing events and guards the indexing
  // below.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].keycode, altR.front());
  EXPECT_TRUE(events[0].press);
  EXPECT_TRUE(events[0].fromXTest);
  EXPECT_EQ(events[0].keysym, static_cast<unsigned long>(XK_Alt_R));
  EXPECT_FALSE(events[1].press);
  // The key is held for 100 ms and 10 ms are allowed for jitter: a press at 5000 needs a release
  // at 5090 or later.
  EXPECT_GE(events[1].serverTime, events[0].serverTime + 90);
}

TEST(DesktopAtspi, ReadsTheFocusedFieldButNeverAPassword) {
  REQUIRE_X11();
  if (atspi::isAccessibilityEnabled() != std::optional<bool>(true)) GTEST_SKIP() << "accessibility is off";
  TestWindowProcess window("AT-SPI Testfenster");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  window.send("set Grüße aus dem Test");
  ASSERT_TRUE(window.waitForLine("TEXT:", 5s));

  auto& reader = atspi::FocusedText::shared();
  std::optional<atspi::FocusedField> field;
  ASSERT_TRUE(waitUntil(
      [&] {
        field = reader.focusedField(window.pid(), 2s);
        // The next round overwrites field, so a reference to another process's field is given back
        // first.
        if (field && field->pid != window.pid()) reader.release(field->ref);
        return field && field->pid == window.pid();
      },
      10s));
  EXPECT_FALSE(field->isPassword);
  EXPECT_EQ(reader.value(field->ref, 20000, 2s), std::optional<std::string>("Grüße aus dem Test"));
  // The text has 18 characters; over the limit of 10 the answer is nothing, not a shortened text.
  EXPECT_FALSE(reader.value(field->ref, 10, 2s).has_value()) << "longer than allowed";

  window.send("select-all");
  ASSERT_TRUE(window.waitForLine("OK", 5s));
  EXPECT_TRUE(waitUntil([&] { return reader.selectedText(window.pid(), 2s) == "Grüße aus dem Test"; }, 5s));

  // A field found only after its caller gave up is not kept for anybody.
  const auto heldBefore = reader.heldFieldCount(2s);
  ASSERT_TRUE(heldBefore.has_value());
  for (int i = 0; i < 5; ++i) {
    if (auto quick = reader.focusedField(window.pid(), 1ms)) reader.release(quick->ref);
  }
  // Gives lookups that outlived their 1 ms time to finish before the fields are counted.
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(reader.heldFieldCount(2s), heldBefore);

  // A hung application costs the caller its timeout, not more.
  ::kill(window.pid(), SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  // These checks are EXPECT, not ASSERT, so a failure still reaches the SIGCONT below.
  EXPECT_FALSE(reader.value(field->ref, 20000, 500ms).has_value());
  EXPECT_FALSE(reader.focusedField(window.pid(), 500ms).has_value());
  // Two calls of 500 ms each make 1000 ms, which leaves 500 ms for overhead.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  ::kill(window.pid(), SIGCONT);
  std::this_thread::sleep_for(2000ms);  // the worker finishes the calls it was stuck in
  EXPECT_EQ(reader.heldFieldCount(2s), heldBefore);

  // A user edit is seen by reading again.
  window.send("set Grüße aus dem Testlauf");
  ASSERT_TRUE(window.waitForLine("TEXT:", 5s));
  // The reference taken before the edit is used again, without a new lookup.
  EXPECT_EQ(reader.value(field->ref, 20000, 2s), std::optional<std::string>("Grüße aus dem Testlauf"));
  reader.release(field->ref);

  window.send("focus password");
  ASSERT_TRUE(window.waitForLine("OK", 5s));
  std::optional<atspi::FocusedField> secret;
  ASSERT_TRUE(waitUntil(
      [&] {
        secret = reader.focusedField(window.pid(), 2s);
        return secret && secret->isPassword;
      },
      10s));
  // The limit of 20000 is the one that let the plain field through, so the refusal comes from the
  // field being a password.
  EXPECT_FALSE(reader.value(secret->ref, 20000, 2s).has_value());
  EXPECT_TRUE(reader.focusedFieldIsPassword(window.pid(), 2s));
  reader.release(secret->ref);
}

}  // namespace
}  // namespace murvel
