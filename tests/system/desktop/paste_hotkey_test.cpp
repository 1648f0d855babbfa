// Paste, clipboard restore and the hotkey monitor against Xvfb and openbox.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QProcess>

#include <chrono>
#include <cstdlib>

#include "app/engine/global_hotkey_manager.h"
#include "app/engine/system_clipboard.h"
#include "app/engine/text_injector.h"
#include "app/services/shortcut_notifications.h"
#include "platform/atspi/a11y_status.h"
#include "platform/x11/active_window.h"
#include "platform/x11/session.h"
#include "platform/x11/x11_display.h"
#include "test_window_process.h"

#include <X11/Xlib.h>

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::TestWindowProcess;
using testing::waitUntil;

#define REQUIRE_X11()                                                                  \
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)"

// A hotkey monitor that records its actions and believes a recording runs after a start.
struct WatchedHotkey {
  ShortcutNotifications notifications;
  GlobalHotkeyManager manager{notifications};
  std::vector<HotkeyAction> actions;
  bool recording = false;
  WatchedHotkey() {
    manager.onAction = [this](HotkeyAction a) {
      actions.push_back(a);
      recording = a.kind == HotkeyActionKind::startRecording;
    };
    manager.isRecordingProvider = [this] { return recording; };
  }
};

// The clipboard as another application sees it (spinning our loop, since we may own it).
std::optional<std::string> clipboardSeenByXclip() {
  QProcess xclip;
  xclip.start("xclip", {"-o", "-selection", "clipboard"});
  if (!waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 5s)) {
    xclip.kill();
    xclip.waitForFinished();
    return std::nullopt;
  }
  if (xclip.exitCode() != 0) return std::nullopt;
  return xclip.readAllStandardOutput().toStdString();
}

bool waitForActive(int pid) {
  auto reader = x11::ActiveWindowReader::open();
  return reader && waitUntil(
                       [&] {
                         auto w = reader->activeWindow();
                         return w && w->pid == pid;
                       },
                       5s);
}

TEST(DesktopPaste, PastesGermanTextAndRestoresTheClipboard) {
  REQUIRE_X11();
  if (atspi::isAccessibilityEnabled() != std::optional<bool>(true)) GTEST_SKIP() << "accessibility is off";
  testing::guiApp();
  TestWindowProcess window("Einfügen");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  ASSERT_TRUE(waitForActive(window.pid()));
  // Another application owns the clipboard before the paste.
  const auto injector = TextInjector::forDesktop();  // watches the clipboard from now on
  ASSERT_EQ(std::system("printf vorher | xclip -selection clipboard >/dev/null 2>&1"), 0);
  // No pause: Qt has not yet seen the new owner, the race the clipboard write handles.
  ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == "vorher"; }, 5s));

  const std::string text = "Grüße aus Köln – äöü ÄÖÜ ß";
  EXPECT_EQ(injector->inject(text, true, true), InsertionOutcome::pasted);
  EXPECT_EQ(window.waitForLine("TEXT:", 5s), std::optional<std::string>(text));
  testing::spinEvents(600ms);
  EXPECT_EQ(clipboardSeenByXclip(), std::optional<std::string>("vorher"));
}

TEST(DesktopPaste, ANewCopyDuringTheDelayIsKept) {
  REQUIRE_X11();
  if (atspi::isAccessibilityEnabled() != std::optional<bool>(true)) GTEST_SKIP() << "accessibility is off";
  testing::guiApp();
  TestWindowProcess window("Einfügen zwei");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  ASSERT_TRUE(waitForActive(window.pid()));
  ASSERT_EQ(std::system("printf alt | xclip -selection clipboard >/dev/null 2>&1"), 0);
  ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == "alt"; }, 5s));
  EXPECT_EQ(TextInjector::forDesktop()->inject("Hallo", true, true), InsertionOutcome::pasted);
  EXPECT_EQ(window.waitForLine("TEXT:", 5s), std::optional<std::string>("Hallo"));
  ASSERT_EQ(std::system("printf neu | xclip -selection clipboard >/dev/null 2>&1"), 0);
  testing::spinEvents(600ms);
  EXPECT_EQ(clipboardSeenByXclip(), std::optional<std::string>("neu"));
}

TEST(DesktopPaste, ANewOwnerCountsBeforeQtHasSeenIt) {
  REQUIRE_X11();
  testing::guiApp();
  SystemClipboard clipboard;
  ASSERT_TRUE(clipboard.setText("unser Text"));
  const uint64_t count = clipboard.changeCount();
  // Another client takes the clipboard; this process has not handled the notice yet.
  auto other = x11::X11Display::open();
  ASSERT_TRUE(other);
  Display* d = other->get();
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
  XSync(d, False);
  EXPECT_NE(clipboard.changeCount(), count) << "a restore now would overwrite the new owner";
  // Once Qt has seen it, it still counts once.
  testing::spinEvents(300ms);
  EXPECT_EQ(clipboard.changeCount(), count + 1);
  XDestroyWindow(d, w);
  XSync(d, False);
}

TEST(DesktopPaste, PastesWhileTheHoldHotkeyIsDownWithoutEndingTheRecording) {
  REQUIRE_X11();
  if (atspi::isAccessibilityEnabled() != std::optional<bool>(true)) GTEST_SKIP() << "accessibility is off";
  testing::guiApp();
  using Action = HotkeyAction;
  WatchedHotkey hotkey;
  GlobalHotkeyManager& manager = hotkey.manager;
  std::vector<Action>& actions = hotkey.actions;
  manager.setChoice(HotkeyChoice::rightOption);
  TestWindowProcess window("Live einfügen");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  ASSERT_TRUE(waitForActive(window.pid()));

  // Push to talk: right Alt stays down while a live sentence is pasted.
  ASSERT_EQ(std::system("xdotool keydown 108"), 0);
  ASSERT_TRUE(waitUntil([&] { return !actions.empty(); }, 3s));
  EXPECT_EQ(TextInjector::forDesktop()->inject("Erster Satz.", true, false), InsertionOutcome::pasted);
  // Without the release first the window would get Ctrl+Alt+V and paste nothing.
  EXPECT_EQ(window.waitForLine("TEXT:", 5s), std::optional<std::string>("Erster Satz."));
  testing::spinEvents(300ms);
  EXPECT_EQ(actions, std::vector<Action>{Action::start(false)}) << "the paste's own release is not the user's";
}

TEST(DesktopHotkey, HoldAndDoubleTapReachTheMonitor) {
  REQUIRE_X11();
  testing::guiApp();
  using Action = HotkeyAction;
  WatchedHotkey hotkey;
  GlobalHotkeyManager& manager = hotkey.manager;
  std::vector<Action>& actions = hotkey.actions;
  manager.setChoice(HotkeyChoice::rightOption);
  ASSERT_FALSE(manager.unavailableReason().has_value()) << *manager.unavailableReason();

  ASSERT_EQ(std::system("xdotool keydown 108 sleep 0.5 keyup 108"), 0);
  EXPECT_TRUE(waitUntil([&] { return actions.size() >= 2; }, 3s));
  EXPECT_EQ(actions, (std::vector<Action>{Action::start(false), Action::stop()}));

  actions.clear();
  ASSERT_EQ(std::system("xdotool keydown 108 sleep 0.06 keyup 108 sleep 0.12 keydown 108 sleep 0.06 keyup 108"), 0);
  EXPECT_TRUE(waitUntil([&] { return actions.size() >= 3; }, 3s));
  EXPECT_EQ(actions, (std::vector<Action>{Action::start(false), Action::cancel(), Action::start(true)}));
  EXPECT_TRUE(manager.isHandsFreeLocked());

  // The next press stops the hands-free recording.
  ASSERT_EQ(std::system("xdotool keydown 108 sleep 0.05 keyup 108"), 0);
  EXPECT_TRUE(waitUntil([&] { return actions.size() >= 4; }, 3s));
  EXPECT_EQ(actions.back(), Action::stop());
}

TEST(DesktopHotkey, AnotherKeyDuringTheHoldCancelsIt) {
  REQUIRE_X11();
  testing::guiApp();
  using Action = HotkeyAction;
  WatchedHotkey hotkey;
  hotkey.manager.setChoice(HotkeyChoice::rightOption);
  ASSERT_FALSE(hotkey.manager.unavailableReason().has_value()) << *hotkey.manager.unavailableReason();
  // AltGr+Q ("@" on a German layout: keycode 108 is right Alt, whatever the layout names it).
  ASSERT_EQ(std::system("xdotool keydown 108 sleep 0.1 key 24 sleep 0.05 keyup 108"), 0);
  EXPECT_TRUE(waitUntil([&] { return hotkey.actions.size() >= 2; }, 3s));
  testing::spinEvents(200ms);
  EXPECT_EQ(hotkey.actions, (std::vector<Action>{Action::start(false), Action::cancel()}));
  EXPECT_FALSE(hotkey.recording);
}

TEST(DesktopHotkey, CtrlAltSpaceToggles) {
  REQUIRE_X11();
  testing::guiApp();
  using Action = HotkeyAction;
  WatchedHotkey hotkey;
  GlobalHotkeyManager& manager = hotkey.manager;
  std::vector<Action>& actions = hotkey.actions;
  manager.setChoice(HotkeyChoice::optionSpace);
  ASSERT_EQ(std::system("xdotool key ctrl+alt+space"), 0);
  EXPECT_TRUE(waitUntil([&] { return actions.size() >= 1; }, 3s));
  ASSERT_EQ(std::system("xdotool key ctrl+alt+space"), 0);
  EXPECT_TRUE(waitUntil([&] { return actions.size() >= 2; }, 3s));
  EXPECT_EQ(actions, (std::vector<Action>{Action::start(true), Action::stop()}));
}

}  // namespace
}  // namespace murvel
