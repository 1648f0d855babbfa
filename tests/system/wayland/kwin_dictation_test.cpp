// One whole dictation on headless KWin through the real application on its KDE back ends:
// the shortcut portal delivers Ctrl+Alt+Space (pressed through KWin's fake input), the
// running instance records speech fed into the private PulseAudio microphone, the tiny
// reference speech model recognises it, the remote-desktop portal pastes the text into a
// native Wayland Qt window, the user's clipboard comes back (data control), and the
// record names that window's program as the KWin script reported it. The HUD shows on the
// layer shell meanwhile, and the window keeps the keyboard focus throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "system/app_under_test.h"
#include "system/desktop/test_window_process.h"
#include "system/wayland/kwin_session.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(KWinDictation, PortalShortcutToPastedTextRestoredClipboardAndRecord) {
  MURVEL_REQUIRE(testing::KWinSession::missingPrograms({{"wl-copy", "wl-clipboard"}}));
  if (!testing::MicrophoneFeed::pipe()) GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
  ASSERT_TRUE(fs::exists(testing::AppHome::tinySpeechModel()));

  testing::KWinSession kwin;
  ASSERT_TRUE(kwin.running()) << "headless KWin or its portals did not start";

  testing::AppHome home("kwin-e2e");
  home.installSpeechModel();
  {
    MurvelWorkspaceData w = testing::AppHome::testWorkspace();
    w.settings.language = LanguagePreference::german;
    w.settings.enableLiveStreamingInsert = false;
    w.settings.hotkey = HotkeyChoice::optionSpace;
    ASSERT_TRUE(home.saveWorkspace(w));
  }

  testing::guiApp();
  kwin.useFromThisProcess();
  ASSERT_EQ(kwin.run({"wl-copy", "vorher kopiert"}), 0);

  // The application on the session's bus and display, as Plasma's own programs are.
  testing::HomeProcess murvel(home, {testing::HomeProcess::murvel()}, "murvel.log",
                              {{"DBUS_SESSION_BUS_ADDRESS", kwin.busAddress()},
                               {"XDG_CURRENT_DESKTOP", "KDE"},
                               {"XDG_SESSION_TYPE", "wayland"},
                               {"QT_QPA_PLATFORM", "wayland"},
                               {"DISPLAY", std::nullopt}});
  ASSERT_TRUE(home.waitForLaunch()) << home.output();

  setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Murvel Wayland-Ziel");
  unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  // The application's own windows may come up later and take the focus.
  ASSERT_TRUE(kwin.activate("Murvel Wayland-Ziel"));
  window.send("focus text");
  ASSERT_TRUE(testing::waitUntil([&] { return window.lastFocus(50ms) == std::optional<bool>(true); }, 5s))
      << "the window did not get the focus to begin with";
  testing::spinEvents(500ms);
  const size_t focusedAt = window.lines().size();

  // Left Ctrl, left Alt, Space, by evdev code. The first press is held long enough for
  // KWin's key repeat, which must not toggle again; the second is a tap, released before
  // the paste (a Ctrl+V with Alt still down would be Ctrl+Alt+V).
  const std::vector<std::string> held = {"+29", "+56", "+57", "w900", "-57", "-56", "-29"};
  const std::vector<std::string> tap = {"+29", "+56", "+57", "-57", "-56", "-29"};
  ASSERT_EQ(kwin.keys(held), 0);
  testing::spinEvents(400ms);
  const std::string pcm =
      testing::pcmOf(testing::AppHome::reference() / "wav" / "de-short-hallo.wav") + testing::silence(1.0);
  ASSERT_GT(pcm.size(), 16000u * 2);
  {
    testing::MicrophoneFeed feed(pcm, true);
    while (!feed.written()) testing::spinEvents(50ms);
  }
  ASSERT_EQ(kwin.keys(tap), 0);

  std::vector<std::string> texts;
  std::optional<DictationRecord> saved = testing::waitForDictation(home, window, texts);
  ASSERT_TRUE(saved) << home.output();
  const DictationRecord& record = *saved;
  EXPECT_FALSE(record.finalText.empty());
  ASSERT_FALSE(texts.empty()) << home.output();
  EXPECT_EQ(texts.back(), record.finalText);
  EXPECT_EQ(record.appBundleID, std::optional<std::string>("murvel_test_window"));

  testing::spinEvents(500ms);
  std::string clipboard;
  EXPECT_EQ(kwin.run({"wl-paste", "--no-newline"}, &clipboard), 0);
  EXPECT_EQ(clipboard, "vorher kopiert");
  // The application chose the KDE back ends after their trials, the HUD on the layer shell.
  EXPECT_NE(home.output().find("desktop.backends session=wayland desktop=KDE hotkey=portal-globalshortcuts "
                               "paste=portal-remotedesktop clipboard=wlr-data-control frontmost=kwin-script "
                               "hud=layer-shell"),
            std::string::npos)
      << home.output();
  // The HUD came and went over the window without ever taking its focus.
  window.waitForLine("\x01", 200ms);
  const std::vector<std::string>& lines = window.lines();
  EXPECT_EQ(std::count(lines.begin() + static_cast<long>(focusedAt), lines.end(), std::string("FOCUS:0")), 0)
      << "the window lost the focus during the dictation";
}

}  // namespace
}  // namespace murvel
