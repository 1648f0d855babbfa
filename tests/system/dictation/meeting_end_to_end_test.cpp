// One meeting through the real application: the meeting switch starts it in the running
// instance, speech fed into the private PulseAudio microphone and a tone played on the
// speakers are recorded for more than one 12-second window, the tiny reference speech
// model recognises the microphone, and the second switch stores the meeting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/atomic_file.h"
#include "core/workspace/workspace_store.h"
#include "kit/speech/parakeet_runtime.h"
#include "platform/x11/session.h"
#include "system/desktop/test_window_process.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const fs::path& home, std::vector<std::string> args, const fs::path& logFile) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("HF_HUB_CACHE", (home / "hub").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("QT_QUICK_BACKEND");
    int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int waitExit(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  if (!testing::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MeetingEndToEnd, SwitchRecordsBothChannelsAndStoresTheMeeting) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  const char* fifo = std::getenv("MURVEL_TEST_MIC_FIFO");
  if (!fifo) GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
  const fs::path reference = MURVEL_TEST_DATA_DIR "/parakeet";
  ASSERT_TRUE(fs::exists(reference / "models" / "small-v3-a-f16.bin")) << reference;

  const fs::path home = fs::temp_directory_path() / ("murvel-meeting-" + std::to_string(getpid()));
  fs::remove_all(home);
  const fs::path product = home / "data" / "Murvel";
  const fs::path modelFolder = product / "Models" / "parakeet-tdt-0.6b-v3";
  fs::create_directories(modelFolder);
  for (const auto& name : quorvin::ParakeetRuntime::requiredFiles())
    fs::copy_file(reference / "models" / "small-v3-a-f16.bin", modelFolder / name);
  {
    MurvelWorkspaceData w;
    w.settings.activeEngine = LocalLLMEngineID::fastCleanOnly;
    w.settings.preferredInputDeviceUID = "ci_pipe";
    w.settings.playSoundCues = false;
    w.settings.enableICloudSync = false;
    w.settings.hasCompletedOnboarding = true;
    ASSERT_TRUE(MurvelStore(product / "workspace-v2.json").save(w));
  }
  // The consent was given before.
  fs::create_directories(home / "config" / "Murvel");
  writeFileAtomically(home / "config" / "Murvel" / "app.murvel.Murvel.json",
                      "{\"murvel.meetingConsentAcknowledged\": true}");
  // Speech, then silence, for a little more than one window.
  auto wav = readFile(reference / "wav" / "de-short-hallo.wav");
  ASSERT_TRUE(wav && wav->size() > 44);
  std::string pcm = wav->substr(44);
  pcm.append(16000 * 2 * 14, '\0');
  const fs::path tone = home / "tone.wav";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=300:duration=16 '" +
                         tone.string() + "'")
                            .c_str()),
            0);

  testing::guiApp();
  const std::string exe = MURVEL_BINARY_DIR "/bin/murvel";
  pid_t app = spawn(home, {exe}, home / "murvel.log");
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(product / "diagnostics.log"); }, 20s))
      << readFile(home / "murvel.log").value_or("");
  testing::spinEvents(1500ms);

  EXPECT_EQ(waitExit(spawn(home, {exe, "--toggle-meeting"}, home / "switch.log"), 15s), 0)
      << readFile(home / "switch.log").value_or("");
  ASSERT_TRUE(testing::waitUntil(
      [&] { return readFile(product / "diagnostics.log").value_or("").find(" meeting.start\n") != std::string::npos; },
      20s))
      << readFile(product / "diagnostics.log").value_or("");

  pid_t player = spawn(home, {"paplay", "--device=ci_speakers", tone.string()}, home / "paplay.log");
  std::thread writer([&] {
    int fd = ::open(fifo, O_WRONLY);
    if (fd < 0) return;
    const char* p = pcm.data();
    size_t left = pcm.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::close(fd);
  });
  testing::spinEvents(15000ms);
  writer.join();
  EXPECT_EQ(waitExit(spawn(home, {exe, "--toggle-meeting"}, home / "switch.log"), 15s), 0);
  waitExit(player, 10s);

  MurvelWorkspaceData saved;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        saved = MurvelStore(product / "workspace-v2.json").load();
        return !saved.meetings.empty();
      },
      // The windows' recognition on a loaded shared machine can take many times real time.
      240s))
      << readFile(home / "murvel.log").value_or("");
  const MeetingRecord& meeting = saved.meetings.front();
  EXPECT_GE(meeting.durationSeconds, 12.0);
  ASSERT_FALSE(meeting.segments.empty());
  EXPECT_EQ(meeting.segments.front().speaker, std::optional<std::string>("Ich"));
  EXPECT_EQ(meeting.segments.front().startSeconds, 0);
  EXPECT_FALSE(meeting.segments.front().text.empty());
  EXPECT_TRUE(meeting.title.find(" · ") != std::string::npos) << meeting.title;
  // Nothing said reached the log.
  const std::string log = readFile(product / "diagnostics.log").value_or("");
  EXPECT_EQ(log.find(meeting.segments.front().text), std::string::npos);

  kill(app, SIGTERM);
  EXPECT_EQ(waitExit(app, 10s), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace murvel
