// The hold hotkey through KDE's global-shortcuts portal on headless KWin with a German
// layout, where right Alt is AltGr: a hold alone is one press and one release; AltGr+Q
// during the hold still types "@" into the window with the focus, and the hold ends at the
// Q, while AltGr is still down, so that no recording outlives it.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_hotkey_sink.h"
#include "platform/portal/global_shortcuts.h"
#include "system/app_under_test.h"
#include "system/desktop/test_window_process.h"
#include "system/wayland/kwin_session.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;

// The source's events without their times, once `count` have arrived (or the time is up).
std::vector<std::string> eventsOnceThere(portal::GlobalShortcutsSource& source, desktop::FakeHotkeySink& sink,
                                         size_t count, std::chrono::milliseconds timeout = 20s) {
  testing::waitUntil(
      [&] {
        source.dispatch();
        pollfd p{source.fd(), POLLIN, 0};
        ::poll(&p, 1, 10);
        source.dispatch();
        return sink.events.size() >= count;
      },
      timeout);
  std::vector<std::string> out;
  for (const std::string& e : sink.events) out.push_back(e.substr(0, e.find('@')));
  sink.events.clear();
  return out;
}

TEST(KWinHotkey, AltGrQDuringTheHoldTypesTheAtSignAndEndsTheHold) {
  MURVEL_REQUIRE(testing::KWinSession::missingPrograms());
  testing::KWinSession kwin("de");
  ASSERT_TRUE(kwin.running()) << "headless KWin or its portals did not start";

  testing::guiApp();
  kwin.useFromThisProcess();
  const char* oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string restoreBus = oldBus ? oldBus : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", kwin.busAddress().c_str(), 1);
  desktop::FakeHotkeySink sink;
  portal::GlobalShortcutsSource source;
  const std::optional<std::string> refused = source.start(desktop::HotkeyKey::rightAlt, sink);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", restoreBus.c_str(), 1);
  ASSERT_EQ(refused, std::nullopt);

  setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Murvel AltGr-Ziel");
  unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  ASSERT_TRUE(kwin.activate("Murvel AltGr-Ziel"));
  window.send("focus text");
  ASSERT_TRUE(testing::waitUntil([&] { return window.lastFocus(50ms) == std::optional<bool>(true); }, 10s))
      << "the window did not get the focus";

  // AltGr (evdev 100) alone, held.
  ASSERT_EQ(kwin.keys({"+100", "w400", "-100"}), 0);
  EXPECT_EQ(eventsOnceThere(source, sink, 2), (std::vector<std::string>{"press", "release"}));

  // AltGr+Q (evdev 16): the hold has ended before AltGr comes up.
  ASSERT_EQ(kwin.keys({"+100", "w300", "+16", "w50", "-16"}), 0);
  EXPECT_EQ(eventsOnceThere(source, sink, 2), (std::vector<std::string>{"press", "release"}))
      << "the hold went on past the Q";
  EXPECT_EQ(window.waitForLine("TEXT:", 10s), std::optional<std::string>("@")) << "AltGr+Q typed no @";
  ASSERT_EQ(kwin.keys({"-100"}), 0);
  // Its release is no new press or release.
  EXPECT_TRUE(eventsOnceThere(source, sink, 1, 1500ms).empty());
}

}  // namespace
}  // namespace murvel
