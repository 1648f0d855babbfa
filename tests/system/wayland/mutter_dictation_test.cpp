// Whole dictations on headless Mutter through the real application on its GNOME back
// ends: `murvel --start-dictation` (what the GNOME shortcut runs) starts and stops it, the
// running instance records speech fed into the private PulseAudio microphone and the tiny
// reference speech model recognises it.
// - Opted in to GNOME's remote-desktop interface, the text is pasted into a native Wayland
//   Qt window through the remote-desktop session, the user's clipboard comes back, and the
//   record names that window's program (from AT-SPI).
// - Without the opt-in there is no clipboard a background program can set: when the
//   window's field cannot be written through AT-SPI either (its accessibility is off), the
//   text is only in the history, the window gets nothing and the user's clipboard stays.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/gnome/mutter_remote_desktop.h"
#include "system/app_under_test.h"
#include "system/desktop/test_window_process.h"
#include "system/wayland/mutter_session.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string textOf(const desktop::ClipboardSnapshot& snapshot) {
  if (snapshot.empty()) return {};
  for (const auto& [type, bytes] : snapshot.front()) {
    if (type == "text/plain;charset=utf-8") return bytes;
  }
  return {};
}

// The user's own remote-desktop session, holding the user's clipboard; served on a thread
// of its own while the application may read it, as a desktop program serves its own.
class UserClipboard {
public:
  explicit UserClipboard(const std::string& text) : rd_(gnome::MutterRemoteDesktop::start()) {
    set_ = rd_ && gnome::MutterClipboard(*rd_).setText(text);
  }
  ~UserClipboard() { pause(); }
  bool ready() const { return set_; }
  gnome::MutterRemoteDesktop& session() { return *rd_; }
  void serve() {
    stop_ = false;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{rd_->fd(), POLLIN, 0};
        ::poll(&p, 1, 10);
        rd_->dispatch();
      }
    });
  }
  // Back to this thread, for reading the clipboard.
  void pause() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

private:
  std::unique_ptr<gnome::MutterRemoteDesktop> rd_;
  bool set_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

class MutterDictation : public ::testing::Test {
protected:
  void SetUp() override {
    MURVEL_REQUIRE(testing::MutterSession::missingPrograms());
    if (!testing::MicrophoneFeed::pipe() || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
    ASSERT_TRUE(fs::exists(testing::AppHome::tinySpeechModel()));
    mutter_ = std::make_unique<testing::MutterSession>();
    ASSERT_TRUE(mutter_->running()) << readFile(mutter_->logPath()).value_or("");
    home_.installSpeechModel();
    MurvelWorkspaceData w = testing::AppHome::testWorkspace();
    w.settings.language = LanguagePreference::german;
    w.settings.enableLiveStreamingInsert = false;
    w.settings.hotkey = HotkeyChoice::optionSpace;
    ASSERT_TRUE(home_.saveWorkspace(w));
  }

  // The application on the test-env bus and Mutter's display, as GNOME's programs are.
  void launch() {
    testing::guiApp();
    mutter_->useFromThisProcess();
    app_ = std::make_unique<testing::HomeProcess>(home_, std::vector<std::string>{testing::HomeProcess::murvel()},
                                                   "murvel.log", gnomeEnvironment());
    ASSERT_TRUE(home_.waitForLaunch()) << home_.output();
  }

  static testing::HomeProcess::Environment gnomeEnvironment() {
    return {{"XDG_CURRENT_DESKTOP", "GNOME"},
            {"XDG_SESSION_TYPE", "wayland"},
            {"QT_QPA_PLATFORM", "wayland"},
            {"DISPLAY", std::nullopt}};
  }

  // What the GNOME shortcut runs; its exit code.
  int startSwitch() {
    testing::HomeProcess run(home_, {testing::HomeProcess::murvel(), "--start-dictation"}, "switch.log",
                             gnomeEnvironment());
    return run.waitExit(15s);
  }

  // Starts, speaks and stops one dictation.
  void dictate() {
    ASSERT_EQ(startSwitch(), 0) << home_.output();
    testing::spinEvents(400ms);
    const std::string pcm =
        testing::pcmOf(testing::AppHome::reference() / "wav" / "de-short-hallo.wav") + testing::silence(1.0);
    ASSERT_GT(pcm.size(), 16000u * 2);
    {
      testing::MicrophoneFeed feed(pcm, true);
      while (!feed.written()) testing::spinEvents(50ms);
    }
    ASSERT_EQ(startSwitch(), 0) << home_.output();
  }

  testing::AppHome home_{"mutter-e2e"};
  std::unique_ptr<testing::MutterSession> mutter_;
  std::unique_ptr<testing::HomeProcess> app_;
};

TEST_F(MutterDictation, StartSwitchToPastedTextRestoredClipboardAndRecord) {
  // The user opted in to GNOME's remote-desktop interface.
  fs::create_directories(home_.path() / "config" / "Murvel");
  std::ofstream(home_.path() / "config" / "Murvel" / "app.murvel.Murvel.json")
      << "{\"waylandMutterRemoteDesktop\": true}\n";
  UserClipboard user("vorher kopiert");
  ASSERT_TRUE(user.ready());
  launch();
  // A headless seat has no keyboard until a first key arrives; a window that maps before
  // then never binds one.
  ASSERT_TRUE(user.session().sendKeysym(0xffe1, true) && user.session().sendKeysym(0xffe1, false));
  user.serve();

  setenv("QT_QPA_PLATFORM", "wayland", 1);
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  testing::TestWindowProcess window("Murvel GNOME-Ziel");
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  window.send("focus text");
  testing::spinEvents(800ms);

  dictate();
  std::vector<std::string> texts;
  std::optional<DictationRecord> saved = testing::waitForDictation(home_, window, texts);
  ASSERT_TRUE(saved) << home_.output();
  EXPECT_FALSE(saved->finalText.empty());
  ASSERT_FALSE(texts.empty()) << home_.output();
  EXPECT_EQ(texts.back(), saved->finalText);
  EXPECT_EQ(saved->appBundleID, std::optional<std::string>("murvel_test_window"));

  // The application gave the clipboard back: the user's session reads its old text from it.
  testing::spinEvents(800ms);
  user.pause();
  EXPECT_EQ(textOf(user.session().clipboardSnapshot(1500ms)), "vorher kopiert");
  EXPECT_NE(home_.output().find("desktop.backends session=wayland desktop=GNOME hotkey=gnome-custom-shortcut "
                                "paste=mutter-remotedesktop clipboard=mutter-remotedesktop frontmost=atspi"),
            std::string::npos)
      << home_.output();
}

TEST_F(MutterDictation, WithoutClipboardOrInsertionTheTextIsOnlyInTheHistory) {
  UserClipboard user("vorher kopiert");
  ASSERT_TRUE(user.ready());
  launch();
  ASSERT_TRUE(user.session().sendKeysym(0xffe1, true) && user.session().sendKeysym(0xffe1, false));
  user.serve();

  // The window's accessibility is off: it cannot reach the accessibility bus.
  setenv("QT_QPA_PLATFORM", "wayland", 1);
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_.path() / "no-bus").string()).c_str(), 1);
  testing::TestWindowProcess window("Murvel GNOME-Ziel");
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  window.send("focus text");
  testing::spinEvents(800ms);

  dictate();
  std::vector<std::string> texts;
  std::optional<DictationRecord> saved = testing::waitForDictation(home_, window, texts);
  ASSERT_TRUE(saved) << home_.output();
  EXPECT_FALSE(saved->finalText.empty()) << "the text is kept in the history";
  EXPECT_TRUE(texts.empty()) << "the window got " << texts.front();
  const std::string output = home_.output();
  EXPECT_NE(output.find("desktop.backends session=wayland desktop=GNOME hotkey=gnome-custom-shortcut "
                        "paste=atspi-insert clipboard=keine"),
            std::string::npos)
      << output;
  // The clipboard refused it, so the result is not shown as copied.
  EXPECT_NE(output.find("paste.not_posted reason=clipboard_refused"), std::string::npos) << output;

  testing::spinEvents(500ms);
  user.pause();
  EXPECT_EQ(textOf(user.session().clipboardSnapshot(1500ms)), "vorher kopiert") << "nothing took the clipboard";
}

}  // namespace
}  // namespace murvel
