// The real application under test, for the end-to-end system tests on any desktop: a
// home of its own with the tiny reference speech model, the application (or one of its
// switches) started in that home, the private microphone pipe fed with speech, and the
// wait for the saved dictation while a window reports what was pasted into it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "core/workspace/workspace_data.h"
#include "core/workspace/workspace_store.h"
#include "kit/speech/parakeet_runtime.h"
#include "system/desktop/test_window_process.h"

namespace murvel::testing {

// 16-bit samples of a WAV with a plain 44-byte header.
inline std::string pcmOf(const std::filesystem::path& wav) {
  auto bytes = readFile(wav);
  return bytes && bytes->size() > 44 ? bytes->substr(44) : std::string();
}

// 16-bit silence at 16 kHz.
inline std::string silence(double seconds) { return std::string(static_cast<size_t>(seconds * 16000) * 2, '\0'); }

// A folder under the temporary directory that the application uses as its XDG data,
// configuration and cache folders; removed at the end.
class AppHome {
public:
  // `name` tells the tests' folders apart: murvel-<name>-<pid>.
  explicit AppHome(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("murvel-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(product());
  }
  ~AppHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  AppHome(const AppHome&) = delete;
  AppHome& operator=(const AppHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The application's own folder in the data folder.
  std::filesystem::path product() const { return path_ / "data" / "Murvel"; }

  // The reference speech (wav/) and the tiny speech model (models/) of the repository.
  static std::filesystem::path reference() { return MURVEL_TEST_DATA_DIR "/parakeet"; }
  static std::filesystem::path tinySpeechModel() { return reference() / "models" / "small-v3-a-f16.bin"; }

  // The tiny model under every file name of the speech model: it loads as the installed
  // one and recognises the reference speech.
  void installSpeechModel() const {
    const std::filesystem::path folder = product() / "Models" / "parakeet-tdt-0.6b-v3";
    std::filesystem::create_directories(folder);
    for (const auto& name : quorvin::ParakeetRuntime::requiredFiles())
      std::filesystem::copy_file(tinySpeechModel(), folder / name);
  }

  // A workspace for a test run: onboarding done, the pipe microphone, no sound cues and no
  // sync, with `engine` refining.
  static MurvelWorkspaceData testWorkspace(LocalLLMEngineID engine = LocalLLMEngineID::fastCleanOnly) {
    MurvelWorkspaceData w;
    w.settings.activeEngine = engine;
    w.settings.preferredInputDeviceUID = "ci_pipe";
    w.settings.playSoundCues = false;
    w.settings.enableICloudSync = false;
    w.settings.hasCompletedOnboarding = true;
    return w;
  }
  bool saveWorkspace(const MurvelWorkspaceData& workspace) const {
    return MurvelStore(product() / "workspace-v2.json").save(workspace);
  }
  MurvelWorkspaceData savedWorkspace() const { return MurvelStore(product() / "workspace-v2.json").load(); }

  // The application's output and its diagnostic log.
  std::string output() const { return readFile(path_ / "murvel.log").value_or(""); }
  std::string diagnostics() const { return readFile(product() / "diagnostics.log").value_or(""); }

  // Waits until the started application has run its bootstrap (the log records the
  // launch), and a little longer for its services to settle; false on timeout.
  bool waitForLaunch() const {
    if (!waitUntil([&] { return std::filesystem::exists(product() / "diagnostics.log"); }, std::chrono::seconds(20)))
      return false;
    spinEvents(std::chrono::milliseconds(1500));
    return true;
  }

private:
  std::filesystem::path path_;
};

// A program started in the home's folders, its output appended to a file of the home.
// Ends it (SIGTERM, then SIGKILL) when it is still running at the end.
class HomeProcess {
public:
  // Variables set (or, without a value, removed) after the home's own.
  using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

  static std::string murvel() { return MURVEL_BINARY_DIR "/bin/murvel"; }

  HomeProcess(const AppHome& home, std::vector<std::string> argv, const std::string& outputName = "murvel.log",
              const Environment& extra = {}) {
    const std::filesystem::path& root = home.path();
    Environment env = {{"XDG_DATA_HOME", (root / "data").string()},
                       {"XDG_CONFIG_HOME", (root / "config").string()},
                       {"XDG_CACHE_HOME", (root / "cache").string()},
                       {"HF_HUB_CACHE", (root / "hub").string()},
                       {"QT_QPA_PLATFORM", "xcb"},
                       {"QT_QUICK_BACKEND", std::nullopt}};
    env.insert(env.end(), extra.begin(), extra.end());
    const std::string output = (root / outputName).string();
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env) {
        if (value)
          ::setenv(name.c_str(), value->c_str(), 1);
        else
          ::unsetenv(name.c_str());
      }
      const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~HomeProcess() { terminate(); }
  HomeProcess(const HomeProcess&) = delete;
  HomeProcess& operator=(const HomeProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The exit code once the program ended (128 + the signal when a signal ended it); -1
  // when it was still running after `timeout` and had to be killed.
  int waitExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return rc_;
    int status = 0;
    if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return rc_ = -1;
    }
    pid_ = -1;
    return rc_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // SIGTERM, as at a logout; the exit code as above.
  int terminate(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    return waitExit(timeout);
  }

private:
  pid_t pid_ = -1;
  int rc_ = -1;
};

// Feeds 16-bit PCM into the private PulseAudio microphone (scripts/test-env's pipe) on a
// thread of its own. The pipe delivers what is written at once: paced, it is written at
// the pace of speech, so that the application hears a pause as a pause.
class MicrophoneFeed {
public:
  // The pipe, none outside scripts/test-env.
  static const char* pipe() { return std::getenv("MURVEL_TEST_MIC_FIFO"); }

  MicrophoneFeed(std::string pcm, bool paced) : pcm_(std::move(pcm)) {
    writer_ = std::thread([this, paced] {
      const int fd = ::open(pipe(), O_WRONLY);
      if (fd >= 0) {
        constexpr size_t kChunk = 800 * 2;  // 50 ms
        auto due = std::chrono::steady_clock::now();
        for (size_t at = 0; at < pcm_.size(); at += kChunk) {
          if (paced) {
            std::this_thread::sleep_until(due);
            due += std::chrono::milliseconds(50);
          }
          if (!writeAll(fd, pcm_.data() + at, std::min(kChunk, pcm_.size() - at))) break;
        }
        ::close(fd);
      }
      written_ = true;
    });
  }
  ~MicrophoneFeed() { join(); }
  MicrophoneFeed(const MicrophoneFeed&) = delete;
  MicrophoneFeed& operator=(const MicrophoneFeed&) = delete;

  bool written() const { return written_; }
  void join() {
    if (writer_.joinable()) writer_.join();
  }

private:
  static bool writeAll(int fd, const char* p, size_t left) {
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n <= 0) return false;
      p += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  }

  std::string pcm_;
  std::atomic<bool> written_ = false;
  std::thread writer_;
};

// Waits for the first dictation in the home's saved workspace, adding the texts the
// window reports ("TEXT:" lines) to `texts` meanwhile and until it has been quiet for a
// second; none on timeout.
inline std::optional<DictationRecord> waitForDictation(const AppHome& home, TestWindowProcess& window,
                                                       std::vector<std::string>& texts,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  MurvelWorkspaceData saved;
  const bool recorded = waitUntil(
      [&] {
        if (auto line = window.waitForLine("TEXT:", std::chrono::milliseconds(50))) texts.push_back(*line);
        saved = home.savedWorkspace();
        return !saved.history.empty();
      },
      timeout);
  if (!recorded) return std::nullopt;
  while (auto line = window.waitForLine("TEXT:", std::chrono::seconds(1))) texts.push_back(*line);
  return saved.history.front();
}

}  // namespace murvel::testing
