// One whole dictation on headless sway through the real application on its wlroots back
// ends: the sway lines it gives bind Ctrl+Alt+Space, a virtual keyboard presses it, the
// running instance records speech fed into the private PulseAudio microphone, the tiny
// reference speech model recognises it, the text is pasted into a native Wayland Qt
// window, the user's clipboard comes back, and the record names that window's program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/engine/compositor_binding_source.h"
#include "system/app_under_test.h"
#include "system/desktop/test_window_process.h"
#include "system/wayland/sway_session.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SwayDictation, CompositorBindingToPastedTextRestoredClipboardAndRecord) {
  MURVEL_REQUIRE(
      testing::SwaySession::missingPrograms({{"wtype", "wtype"}, {"wl-copy", "wl-clipboard"}, {"swaymsg", "sway"}}));
  if (!testing::MicrophoneFeed::pipe()) GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
  ASSERT_TRUE(fs::exists(testing::AppHome::tinySpeechModel()));

  const std::string exe = testing::HomeProcess::murvel();
  std::string config;
  for (const auto& line : CompositorBindingSource::swayConfigLines(HotkeyChoice::optionSpace, exe)) config += line + "\n";
  testing::SwaySession sway(config);
  ASSERT_TRUE(sway.running()) << "headless sway did not start";

  testing::AppHome home("sway-e2e");
  home.installSpeechModel();
  {
    MurvelWorkspaceData w = testing::AppHome::testWorkspace();
    w.settings.language = LanguagePreference::german;
    w.settings.enableLiveStreamingInsert = false;
    w.settings.hotkey = HotkeyChoice::optionSpace;
    ASSERT_TRUE(home.saveWorkspace(w));
  }

  testing::guiApp();
  sway.useFromThisProcess();
  ASSERT_EQ(sway.run({"wl-copy", "vorher kopiert"}), 0);

  // The application on the session's bus and display, as sway's own programs are.
  testing::HomeProcess murvel(home, {exe}, "murvel.log",
                              {{"DBUS_SESSION_BUS_ADDRESS", sway.busAddress()},
                               {"XDG_CURRENT_DESKTOP", "sway"},
                               {"XDG_SESSION_TYPE", "wayland"},
                               {"QT_QPA_PLATFORM", "wayland"},
                               {"DISPLAY", std::nullopt}});
  ASSERT_TRUE(home.waitForLaunch()) << home.output();

  setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Murvel Wayland-Ziel");
  unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  ASSERT_EQ(sway.run({"swaymsg", "-s", sway.ipcSocket(), "[title=\"Murvel Wayland-Ziel\"] focus"}), 0);
  window.send("focus text");
  testing::spinEvents(500ms);

  const std::vector<std::string> combo = {"wtype", "-M", "ctrl", "-M", "alt", "-k", "space", "-m", "alt", "-m", "ctrl"};
  ASSERT_EQ(sway.run(combo), 0);
  testing::spinEvents(400ms);
  const std::string pcm =
      testing::pcmOf(testing::AppHome::reference() / "wav" / "de-short-hallo.wav") + testing::silence(1.0);
  ASSERT_GT(pcm.size(), 16000u * 2);
  {
    testing::MicrophoneFeed feed(pcm, true);
    while (!feed.written()) testing::spinEvents(50ms);
  }
  ASSERT_EQ(sway.run(combo), 0);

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
  EXPECT_EQ(sway.run({"wl-paste", "--no-newline"}, &clipboard), 0);
  EXPECT_EQ(clipboard, "vorher kopiert");
  // The application chose the wlroots back ends after their trials.
  EXPECT_NE(home.output().find(
                "desktop.backends session=wayland desktop=sway hotkey=compositor-bindings paste=virtual-keyboard "
                "clipboard=wlr-data-control frontmost=foreign-toplevel hud=layer-shell"),
            std::string::npos)
      << home.output();
}

}  // namespace
}  // namespace murvel
