// The wlroots back ends on headless sway with a native Wayland Qt window: the injector on
// data control and the virtual keyboard pastes into the window and puts the user's
// clipboard back, and the foreign-toplevel list names the window in front.
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/engine/text_injector.h"
#include "platform/wayland/wlr_backends.h"
#include "system/desktop/test_window_process.h"
#include "system/gui_application.h"
#include "system/wayland/sway_session.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;

struct TrustedFocus : TextInjector::Focus {
  bool isTrusted() override { return true; }
  bool isFocusedElementSecureField() override { return false; }
};

bool installed(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(SwayDesktop, PasteRestoreAndFrontmostWindowOnTheWlrootsBackends) {
  if (!testing::SwaySession::available() || !installed("wl-copy") || !installed("wl-paste")) {
    GTEST_SKIP() << "needs sway, unshare, dbus-daemon and wl-clipboard";
  }
  testing::SwaySession sway("");
  ASSERT_TRUE(sway.running()) << "headless sway did not start";
  systemtest::guiApplication();
  sway.useFromThisProcess();

  auto wlr = wayland::WlrClient::connect();
  ASSERT_TRUE(wlr);
  // In the application's order: the ext protocol where the compositor has it, else the
  // wlroots one (sway 1.7 has only that: its trial follows a failed ext trial).
  if (!wlr->tryExtDataControl()) {
    ASSERT_TRUE(wlr->tryDataControl());
  }
  // The virtual keyboard comes first and stays: a headless seat gains its keyboard with it,
  // and a window mapped before would miss the first keys.
  ASSERT_TRUE(wlr->tryVirtualKeyboard());
  ASSERT_TRUE(wlr->tryForeignToplevel());
  QSocketNotifier notifier(wlr->fd(), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] { wlr->dispatch(); });

  ASSERT_EQ(sway.run({"wl-copy", "vorher kopiert"}), 0);

  ::setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Wayland-Ziel");
  ::unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));

  wayland::ForeignToplevelWindowInfo frontmost(*wlr);
  std::optional<desktop::FrontmostWindow> front;
  EXPECT_TRUE(testing::waitUntil(
      [&] {
        front = frontmost.frontmostWindow();
        return front && front->title == std::optional<std::string>("Wayland-Ziel");
      },
      5s));
  ASSERT_TRUE(front);
  EXPECT_EQ(front->appID, "murvel_test_window");
  EXPECT_FALSE(front->pid.has_value());

  TextInjector injector(std::make_shared<wayland::DataControlClipboard>(*wlr),
                        std::make_shared<wayland::VirtualKeyboardInserter>(*wlr), std::make_shared<TrustedFocus>(),
                        [](std::chrono::milliseconds delay, std::function<void()> fn) {
                          QTimer::singleShot(delay, QCoreApplication::instance(), std::move(fn));
                        });
  EXPECT_EQ(injector.inject("Hallo Wayland", true, true), TextInjector::Outcome::pasted);
  std::optional<std::string> text;
  EXPECT_TRUE(testing::waitUntil(
      [&] {
        if (auto line = window.waitForLine("TEXT:", 50ms)) text = line;
        return text == std::optional<std::string>("Hallo Wayland");
      },
      5s))
      << "the field holds: " << text.value_or("(nothing)");

  // After the restore delay the clipboard holds the user's text again, served by us.
  testing::spinEvents(TextInjector::kRestoreDelay + 300ms);
  std::string pasted;
  EXPECT_EQ(sway.run({"wl-paste", "--no-newline"}, &pasted), 0);
  EXPECT_EQ(pasted, "vorher kopiert");

  // A copy of the user's own within the restore delay stays; nothing is put back over it.
  EXPECT_EQ(injector.inject("Zweiter Text", true, true), TextInjector::Outcome::pasted);
  ASSERT_EQ(sway.run({"wl-copy", "selbst kopiert"}), 0);
  testing::spinEvents(TextInjector::kRestoreDelay + 300ms);
  pasted.clear();
  EXPECT_EQ(sway.run({"wl-paste", "--no-newline"}, &pasted), 0);
  EXPECT_EQ(pasted, "selbst kopiert");
  // Without a restore the dictated text stays for the user to paste.
  EXPECT_EQ(injector.inject("Bleibt da", false, true), TextInjector::Outcome::copiedOnly);
  testing::spinEvents(TextInjector::kRestoreDelay + 300ms);
  pasted.clear();
  EXPECT_EQ(sway.run({"wl-paste", "--no-newline"}, &pasted), 0);
  EXPECT_EQ(pasted, "Bleibt da");
}

TEST(SwayDesktop, AVirtualKeyboardThatCameFirstLeavesThePasteWorking) {
  if (!testing::SwaySession::available() || !installed("wtype")) GTEST_SKIP() << "needs sway, unshare and wtype";
  testing::SwaySession sway("");
  ASSERT_TRUE(sway.running()) << "headless sway did not start";
  systemtest::guiApplication();
  sway.useFromThisProcess();
  // wtype types "a" and then keeps its keyboard, whose keymap has "a" and "b" only, on the
  // seat for a minute.
  sway.startClient({"wtype", "a", "-s", "60000", "b"});
  testing::spinEvents(1500ms);

  auto wlr = wayland::WlrClient::connect();
  ASSERT_TRUE(wlr);
  if (!wlr->tryExtDataControl()) {
    ASSERT_TRUE(wlr->tryDataControl());
  }
  ASSERT_TRUE(wlr->tryVirtualKeyboard()) << "the seat's keymap has no V: a keymap of our own";
  QSocketNotifier notifier(wlr->fd(), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] { wlr->dispatch(); });

  ::setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Wayland-Ziel neben wtype");
  ::unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  testing::spinEvents(500ms);

  TextInjector injector(std::make_shared<wayland::DataControlClipboard>(*wlr),
                        std::make_shared<wayland::VirtualKeyboardInserter>(*wlr), std::make_shared<TrustedFocus>(),
                        [](std::chrono::milliseconds delay, std::function<void()> fn) {
                          QTimer::singleShot(delay, QCoreApplication::instance(), std::move(fn));
                        });
  EXPECT_EQ(injector.inject("Trotz wtype eingefügt", true, false), TextInjector::Outcome::pasted);
  std::optional<std::string> text;
  EXPECT_TRUE(testing::waitUntil(
      [&] {
        if (auto line = window.waitForLine("TEXT:", 50ms)) text = line;
        return text == std::optional<std::string>("Trotz wtype eingefügt");
      },
      5s))
      << "the field holds: " << text.value_or("(nothing)");
}

}  // namespace
}  // namespace murvel
