// One whole dictation on headless KWin through the real application on its KDE back ends:
// the shortcut portal delivers Ctrl+Alt+Space (pressed through KWin's fake input), the
// running instance records speech fed into the private PulseAudio microphone, the tiny
// reference speech model recognises it, the remote-desktop portal pastes the text into a
// native Wayland Qt window, the user's clipboard comes back (data control), and the
// record names that window's program as the KWin script reported it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/atomic_file.h"
#include "core/workspace/workspace_store.h"
#include "kit/speech/parakeet_runtime.h"
#include "system/desktop/test_window_process.h"
#include "system/wayland/kwin_session.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string pcmOf(const fs::path& wav) {
  auto bytes = readFile(wav);
  return bytes && bytes->size() > 44 ? bytes->substr(44) : std::string();
}

TEST(KWinDictation, PortalShortcutToPastedTextRestoredClipboardAndRecord) {
  if (!testing::KWinSession::available() || !installed("wl-copy")) {
    GTEST_SKIP() << "needs kwin_wayland, xdg-desktop-portal(-kde), wl-clipboard, dbus-daemon and kwin_fake_keys";
  }
  const char* fifo = std::getenv("MURVEL_TEST_MIC_FIFO");
  if (!fifo) GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
  const fs::path reference = MURVEL_TEST_DATA_DIR "/parakeet";
  ASSERT_TRUE(fs::exists(reference / "models" / "small-v3-a-f16.bin")) << reference;

  const std::string exe = MURVEL_BINARY_DIR "/bin/murvel";
  testing::KWinSession kwin;
  ASSERT_TRUE(kwin.running()) << "headless KWin or its portals did not start";

  const fs::path home = fs::temp_directory_path() / ("murvel-kwin-e2e-" + std::to_string(getpid()));
  fs::remove_all(home);
  const fs::path product = home / "data" / "Murvel";
  const fs::path modelFolder = product / "Models" / "parakeet-tdt-0.6b-v3";
  fs::create_directories(modelFolder);
  for (const auto& name : quorvin::ParakeetRuntime::requiredFiles())
    fs::copy_file(reference / "models" / "small-v3-a-f16.bin", modelFolder / name);
  {
    MurvelWorkspaceData w;
    w.settings.activeEngine = LocalLLMEngineID::fastCleanOnly;
    w.settings.language = LanguagePreference::german;
    w.settings.preferredInputDeviceUID = "ci_pipe";
    w.settings.playSoundCues = false;
    w.settings.enableICloudSync = false;
    w.settings.enableLiveStreamingInsert = false;
    w.settings.hotkey = HotkeyChoice::optionSpace;
    w.settings.hasCompletedOnboarding = true;
    ASSERT_TRUE(MurvelStore(product / "workspace-v2.json").save(w));
  }

  testing::guiApp();
  kwin.useFromThisProcess();
  ASSERT_EQ(kwin.run({"wl-copy", "vorher kopiert"}), 0);

  // The application on the session's bus and display, as Plasma's own programs are.
  const pid_t murvel = fork();
  if (murvel == 0) {
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("HF_HUB_CACHE", (home / "hub").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", kwin.busAddress().c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    unsetenv("DISPLAY");
    unsetenv("QT_QUICK_BACKEND");
    const int log = ::open((home / "murvel.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reaper{murvel};
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(product / "diagnostics.log"); }, 20s))
      << readFile(home / "murvel.log").value_or("");
  testing::spinEvents(1500ms);

  setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Murvel Wayland-Ziel");
  unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  // The application's own windows may come up later and take the focus.
  ASSERT_TRUE(kwin.activate("Murvel Wayland-Ziel"));
  window.send("focus text");
  testing::spinEvents(500ms);

  // Left Ctrl, left Alt, Space, by evdev code. The first press is held long enough for
  // KWin's key repeat, which must not toggle again; the second is a tap, released before
  // the paste (a Ctrl+V with Alt still down would be Ctrl+Alt+V).
  const std::vector<std::string> held = {"+29", "+56", "+57", "w900", "-57", "-56", "-29"};
  const std::vector<std::string> tap = {"+29", "+56", "+57", "-57", "-56", "-29"};
  ASSERT_EQ(kwin.keys(held), 0);
  testing::spinEvents(400ms);
  const std::string pcm = pcmOf(reference / "wav" / "de-short-hallo.wav") + std::string(16000 * 2, '\0');
  ASSERT_GT(pcm.size(), 16000u * 2);
  std::atomic<bool> written = false;
  std::thread writer([&] {
    const int fd = ::open(fifo, O_WRONLY);
    if (fd >= 0) {
      constexpr size_t kChunk = 800 * 2;  // 50 ms, at the pace of speech
      auto due = std::chrono::steady_clock::now();
      for (size_t at = 0; at < pcm.size(); at += kChunk) {
        std::this_thread::sleep_until(due);
        due += 50ms;
        const size_t n = std::min(kChunk, pcm.size() - at);
        if (::write(fd, pcm.data() + at, n) != static_cast<ssize_t>(n)) break;
      }
      ::close(fd);
    }
    written = true;
  });
  while (!written) testing::spinEvents(50ms);
  writer.join();
  ASSERT_EQ(kwin.keys(tap), 0);

  std::vector<std::string> texts;
  MurvelWorkspaceData saved;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        if (auto line = window.waitForLine("TEXT:", 50ms)) texts.push_back(*line);
        saved = MurvelStore(product / "workspace-v2.json").load();
        return !saved.history.empty();
      },
      60s))
      << readFile(home / "murvel.log").value_or("");
  while (auto line = window.waitForLine("TEXT:", 1s)) texts.push_back(*line);
  const DictationRecord& record = saved.history.front();
  EXPECT_FALSE(record.finalText.empty());
  ASSERT_FALSE(texts.empty()) << readFile(home / "murvel.log").value_or("");
  EXPECT_EQ(texts.back(), record.finalText);
  EXPECT_EQ(record.appBundleID, std::optional<std::string>("murvel_test_window"));

  testing::spinEvents(500ms);
  std::string clipboard;
  EXPECT_EQ(kwin.run({"wl-paste", "--no-newline"}, &clipboard), 0);
  EXPECT_EQ(clipboard, "vorher kopiert");
  // The application chose the KDE back ends after their trials.
  EXPECT_NE(readFile(home / "murvel.log").value_or("").find(
                "desktop.backends session=wayland desktop=KDE hotkey=portal-globalshortcuts paste=portal-remotedesktop "
                "clipboard=wlr-data-control frontmost=kwin-script"),
            std::string::npos)
      << readFile(home / "murvel.log").value_or("");
  fs::remove_all(home);
}

}  // namespace
}  // namespace murvel
