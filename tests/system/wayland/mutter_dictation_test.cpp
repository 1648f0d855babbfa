// One whole dictation on headless Mutter through the real application on its GNOME back
// ends, opted in to GNOME's remote-desktop interface: `murvel --start-dictation` (what the
// GNOME shortcut runs) starts and stops it, the running instance records speech fed into
// the private PulseAudio microphone, the tiny reference speech model recognises it, the
// text is pasted into a native Wayland Qt window through the remote-desktop session, the
// user's clipboard comes back, and the record names that window's program (from AT-SPI).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/atomic_file.h"
#include "core/workspace/workspace_store.h"
#include "kit/speech/parakeet_runtime.h"
#include "platform/gnome/mutter_remote_desktop.h"
#include "system/desktop/test_window_process.h"
#include "system/wayland/mutter_session.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string pcmOf(const fs::path& wav) {
  auto bytes = readFile(wav);
  return bytes && bytes->size() > 44 ? bytes->substr(44) : std::string();
}

std::string textOf(const desktop::ClipboardSnapshot& snapshot) {
  if (snapshot.empty()) return {};
  for (const auto& [type, bytes] : snapshot.front()) {
    if (type == "text/plain;charset=utf-8") return bytes;
  }
  return {};
}

// Runs `murvel --start-dictation` against the running instance, spinning `rd` meanwhile.
int startSwitch(const std::string& exe, gnome::MutterRemoteDesktop& rd) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(exe.c_str(), exe.c_str(), "--start-dictation", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    rd.dispatch();
    testing::spinEvents(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MutterDictation, StartSwitchToPastedTextRestoredClipboardAndRecord) {
  if (!testing::MutterSession::available()) GTEST_SKIP() << "needs mutter";
  const char* fifo = std::getenv("MURVEL_TEST_MIC_FIFO");
  if (!fifo || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
  const fs::path reference = MURVEL_TEST_DATA_DIR "/parakeet";
  ASSERT_TRUE(fs::exists(reference / "models" / "small-v3-a-f16.bin")) << reference;
  const std::string exe = MURVEL_BINARY_DIR "/bin/murvel";

  testing::MutterSession mutter;
  ASSERT_TRUE(mutter.running()) << readFile(mutter.logPath()).value_or("");

  const fs::path home = fs::temp_directory_path() / ("murvel-mutter-e2e-" + std::to_string(getpid()));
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
  // The user opted in to GNOME's remote-desktop interface.
  fs::create_directories(home / "config" / "Murvel");
  std::ofstream(home / "config" / "Murvel" / "app.murvel.Murvel.json") << "{\"waylandMutterRemoteDesktop\": true}\n";

  // The user's clipboard before, held by a session of its own (served while we wait).
  auto user = gnome::MutterRemoteDesktop::start();
  ASSERT_TRUE(user);
  ASSERT_TRUE(gnome::MutterClipboard(*user).setText("vorher kopiert"));

  testing::guiApp();
  mutter.useFromThisProcess();
  const pid_t murvel = fork();
  if (murvel == 0) {
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("HF_HUB_CACHE", (home / "hub").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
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
  auto serve = [&](std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      user->dispatch();
      testing::spinEvents(5ms);
    }
  };
  auto log = [&] { return readFile(home / "murvel.log").value_or(""); };
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        user->dispatch();
        return fs::exists(product / "diagnostics.log");
      },
      20s))
      << log();
  serve(1500ms);
  // A headless seat has no keyboard until a first key arrives; a window that maps before
  // then never binds one.
  ASSERT_TRUE(user->sendKeysym(0xffe1, true) && user->sendKeysym(0xffe1, false));

  setenv("QT_QPA_PLATFORM", "wayland", 1);
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  testing::TestWindowProcess window("Murvel GNOME-Ziel");
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  window.send("focus text");
  serve(800ms);

  ASSERT_EQ(startSwitch(exe, *user), 0) << log();
  serve(400ms);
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
  while (!written) serve(50ms);
  writer.join();
  ASSERT_EQ(startSwitch(exe, *user), 0) << log();

  std::vector<std::string> texts;
  MurvelWorkspaceData saved;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        user->dispatch();
        if (auto line = window.waitForLine("TEXT:", 50ms)) texts.push_back(*line);
        saved = MurvelStore(product / "workspace-v2.json").load();
        return !saved.history.empty();
      },
      60s))
      << log();
  for (int i = 0; i < 20; ++i) {
    user->dispatch();
    if (auto line = window.waitForLine("TEXT:", 50ms)) texts.push_back(*line);
  }
  const DictationRecord& record = saved.history.front();
  EXPECT_FALSE(record.finalText.empty());
  ASSERT_FALSE(texts.empty()) << log();
  EXPECT_EQ(texts.back(), record.finalText);
  EXPECT_EQ(record.appBundleID, std::optional<std::string>("murvel_test_window"));

  // The application gave the clipboard back: the user's session reads its old text from it.
  serve(800ms);
  EXPECT_EQ(textOf(user->clipboardSnapshot(1500ms)), "vorher kopiert");
  EXPECT_NE(log().find("desktop.backends session=wayland desktop=GNOME hotkey=gnome-custom-shortcut "
                       "paste=mutter-remotedesktop clipboard=mutter-remotedesktop frontmost=atspi"),
            std::string::npos)
      << log();
  fs::remove_all(home);
}

}  // namespace
}  // namespace murvel
