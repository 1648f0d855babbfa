// One whole dictation through the real application: the hotkey held by XTest records
// speech fed into the private PulseAudio microphone, the tiny reference speech model
// recognises it, the rule-based clean-up refines it, the text is pasted into a Qt window
// (with live insertion, a first sentence already at the speech pause) and the history
// record reaches the workspace file. A SIGTERM afterwards ends the application cleanly. A
// dictation into xterm (no AT-SPI) keeps the speech from the press on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/engine/diagnostic_log.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "core/workspace/workspace_data.h"
#include "core/workspace/workspace_store.h"
#include "app/engine/llm_core/engine_models.h"
#include "kit/speech/parakeet_runtime.h"
#include "platform/atspi/a11y_status.h"
#include "platform/x11/active_window.h"
#include "platform/x11/session.h"
#include "runtime/llm/tiny_gguf.h"
#include "system/desktop/program_process.h"
#include "system/desktop/test_window_process.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool isActive(int pid) {
  auto reader = x11::ActiveWindowReader::open();
  if (!reader) return false;
  auto w = reader->activeWindow();
  return w && w->pid == pid;
}

class MurvelProcess {
public:
  MurvelProcess(const fs::path& home) {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
      setenv("HF_HUB_CACHE", (home / "hub").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      unsetenv("QT_QUICK_BACKEND");
      const std::string exe = MURVEL_BINARY_DIR "/bin/murvel";
      int log = ::open((home / "murvel.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
      }
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~MurvelProcess() { terminate(); }
  // SIGTERM, as at a logout; the exit code.
  int terminate() {
    if (pid_ <= 0) return rc_;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        rc_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return rc_;
      }
      usleep(25000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    rc_ = -1;
    return rc_;
  }

private:
  pid_t pid_ = -1;
  int rc_ = -1;
};

// 16-bit samples of a WAV with a plain 44-byte header.
std::string pcmOf(const fs::path& wav) {
  auto bytes = readFile(wav);
  return bytes && bytes->size() > 44 ? bytes->substr(44) : std::string();
}

std::string silence(double seconds) { return std::string(static_cast<size_t>(seconds * 16000) * 2, '\0'); }

std::string withoutSpaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

// Where the dictation goes: the Qt test window (which reports what was pasted), or xterm,
// a program without AT-SPI, with the speech starting at the press.
enum class Target { qtWindow, xterm };

struct Take {
  Target target = Target::qtWindow;
  LocalLLMEngineID engine = LocalLLMEngineID::fastCleanOnly;
  // Live insertion as it is by default: a long utterance with a pause, so that a sentence
  // is pasted while the hotkey is still held.
  bool liveInsertion = false;
  std::function<void(const fs::path& home)> prepare;
};

struct Outcome {
  DictationRecord record;
  std::vector<std::string> fieldTexts;  // the field's text after each paste, in order
  std::string finalFieldText;
  size_t archivedBytes = 0;
  std::string diagnostics;  // the diagnostic log after the end
};

// One dictation into the target; the saved record and what the test window's field showed.
void dictateInto(const Take& take, Outcome* out) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  if (atspi::isAccessibilityEnabled() != std::optional<bool>(true)) GTEST_SKIP() << "accessibility is off";
  const char* fifo = std::getenv("MURVEL_TEST_MIC_FIFO");
  if (!fifo) GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
  const fs::path reference = MURVEL_TEST_DATA_DIR "/parakeet";
  ASSERT_TRUE(fs::exists(reference / "models" / "small-v3-a-f16.bin")) << reference;

  const fs::path home = fs::temp_directory_path() / ("murvel-e2e-" + std::to_string(getpid()));
  fs::remove_all(home);
  const fs::path product = home / "data" / "Murvel";
  const fs::path modelFolder = product / "Models" / "parakeet-tdt-0.6b-v3";
  fs::create_directories(modelFolder);
  for (const auto& name : quorvin::ParakeetRuntime::requiredFiles())
    fs::copy_file(reference / "models" / "small-v3-a-f16.bin", modelFolder / name);
  {
    MurvelWorkspaceData w;
    w.settings.activeEngine = take.engine;
    w.settings.language = LanguagePreference::german;
    w.settings.preferredInputDeviceUID = "ci_pipe";
    w.settings.playSoundCues = false;
    w.settings.enableICloudSync = false;
    ASSERT_TRUE(MurvelSettings{}.enableLiveStreamingInsert) << "live insertion is on by default";
    w.settings.enableLiveStreamingInsert = take.liveInsertion;
    w.settings.audioRetention = AudioRetentionPolicy::days7;
    w.settings.hasCompletedOnboarding = true;
    ASSERT_TRUE(MurvelStore(product / "workspace-v2.json").save(w));
  }
  if (take.prepare) take.prepare(home);
  std::string pcm;
  if (take.liveInsertion) {
    // "Heute Morgen habe ich mit meiner Kollegin über das neue Projekt gesprochen." and the
    // next sentence, 9 s, with a pause of 3 s at the full stop (3.73 s to 4.03 s in). The
    // hotkey is released well within 1.65 s after the last word, so that the second
    // sentence is left to the stop.
    const std::string speech = pcmOf(reference / "wav" / "de-long-9s.wav");
    ASSERT_EQ(speech.size(), 146212u * 2);
    const size_t cut = 62000 * 2;
    pcm = speech.substr(0, cut) + silence(3.0) + speech.substr(cut) + silence(0.2);
  } else {
    pcm = pcmOf(reference / "wav" / "de-short-hallo.wav") + silence(1.0);
  }
  ASSERT_GT(pcm.size(), 16000u * 2);

  testing::guiApp();
  testing::TestWindowProcess window("Murvel Diktatziel");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  std::optional<testing::ProgramProcess> terminal;
  if (take.target == Target::xterm) {
    if (!testing::ProgramProcess::installed("xterm")) GTEST_SKIP() << "xterm is not installed (scripts/setup)";
    terminal.emplace(std::vector<std::string>{"xterm", "-T", "Murvel Terminal"});
  }
  MurvelProcess murvel(home);
  // The bootstrap has run once the log records the launch.
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(product / "diagnostics.log"); }, 20s))
      << readFile(home / "murvel.log").value_or("");
  testing::spinEvents(1500ms);
  if (terminal) {
    ASSERT_TRUE(testing::waitForActiveWindowOf(terminal->pid(), 10s));
  } else {
    window.send("activate");
    window.send("focus text");
    ASSERT_TRUE(testing::waitUntil([&] { return isActive(window.pid()); }, 10s));
  }

  // An idle microphone is suspended and keeps what was spoken into it for the first
  // recording. Into xterm the microphone runs already, as a real one does, and the speech
  // starts at the press: nothing of it may be lost.
  std::optional<testing::ProgramProcess> listener;
  if (terminal) listener.emplace(std::vector<std::string>{"sh", "-c", "exec parec -d ci_pipe --raw >/dev/null"});
  if (listener) testing::spinEvents(500ms);
  ASSERT_EQ(std::system("xdotool keydown 108"), 0);
  if (!terminal) testing::spinEvents(400ms);
  // The microphone pipe delivers what is written at once: write at the pace of speech, so
  // that the application hears the pause as a pause.
  std::atomic<bool> written = false;
  std::thread writer([&] {
    int fd = ::open(fifo, O_WRONLY);
    if (fd >= 0) {
      constexpr size_t kChunk = 800 * 2;  // 50 ms
      auto due = std::chrono::steady_clock::now();
      for (size_t at = 0; at < pcm.size(); at += kChunk) {
        std::this_thread::sleep_until(due);
        due += 50ms;
        const char* p = pcm.data() + at;
        size_t left = std::min(kChunk, pcm.size() - at);
        while (left > 0) {
          ssize_t n = ::write(fd, p, left);
          if (n <= 0) break;
          p += n;
          left -= static_cast<size_t>(n);
        }
      }
      ::close(fd);
    }
    written = true;
  });
  std::vector<std::string> texts;
  while (!written) {
    if (auto line = window.waitForLine("TEXT:", 50ms)) texts.push_back(*line);
  }
  writer.join();
  testing::spinEvents(300ms);
  ASSERT_EQ(std::system("xdotool keyup 108"), 0);

  // The record is saved once the pipeline is done; the field shows what was pasted.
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
  EXPECT_FALSE(record.rawText.empty());
  EXPECT_TRUE(record.appBundleID.has_value());
  EXPECT_GT(record.audioDurationSeconds, 3.0);
  EXPECT_GT(record.asrMs, 0);
  ASSERT_TRUE(record.audioFileName);
  const fs::path archived = product / "AudioArchive" / *record.audioFileName;
  EXPECT_TRUE(fs::exists(archived));
  if (terminal) {
    // Every sample spoken after the press was recorded (16-bit mono behind a 44-byte header),
    // but for the moment the press takes to reach the application.
    const auto recorded = (fs::file_size(archived) - 44) / 2;
    EXPECT_GE(recorded + 1600, pcm.size() / 2) << "the start of the speech was lost";
  }

  // A logout's SIGTERM is a clean end: no crash report at the next start.
  EXPECT_EQ(murvel.terminate(), 0);
  EXPECT_FALSE(fs::exists(product / ".active_session"));
  std::string log = readFile(product / "diagnostics.log").value_or("");
  EXPECT_NE(log.find(" app.clean_exit\n"), std::string::npos) << log;
  // Nothing dictated reached the log.
  EXPECT_EQ(log.find(record.rawText), std::string::npos);
  out->record = record;
  out->diagnostics = log;
  out->finalFieldText = texts.empty() ? std::string() : texts.back();
  out->fieldTexts = std::move(texts);
  std::error_code ec;
  out->archivedBytes = static_cast<size_t>(fs::file_size(archived, ec));
  fs::remove_all(home);
}

TEST(DictationEndToEnd, HotkeyHoldToPastedTextAndHistoryRecord) {
  Outcome out;
  dictateInto(Take{}, &out);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(out.fieldTexts.size(), 1u);  // one paste, at the stop
  EXPECT_EQ(out.record.finalText, out.finalFieldText);
  EXPECT_EQ(out.record.engineName, "Direkt");  // the rule-based clean-up
  EXPECT_LE(out.record.llmMs, 1);
}

TEST(DictationEndToEnd, IntoAProgramWithoutAtspiTheSpeechFromThePressIsKept) {
  Take take;
  take.target = Target::xterm;
  Outcome out;
  dictateInto(take, &out);
}

TEST(DictationEndToEnd, LiveInsertionPastesASentenceAtThePauseAndTheRestAtTheStop) {
  Take take;
  take.liveInsertion = true;
  Outcome out;
  dictateInto(take, &out);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  // Two pastes: the first sentence at the pause (the stop pastes once), then the rest after
  // it at the stop; the record holds both, in the field's order.
  ASSERT_EQ(out.fieldTexts.size(), 2u) << "no sentence was pasted at the pause";
  const std::string& first = out.fieldTexts.front();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(out.finalFieldText.rfind(first, 0), 0u) << out.finalFieldText;
  EXPECT_GT(out.finalFieldText.size(), first.size()) << "nothing was pasted at the stop";
  EXPECT_EQ(out.record.finalText.rfind(first, 0), 0u) << out.record.finalText;
  EXPECT_EQ(withoutSpaces(out.record.finalText), withoutSpaces(out.finalFieldText));
  EXPECT_EQ(out.record.engineName, "Direkt");
  // The record and its archive cover the whole recording, the live sentence included.
  EXPECT_GT(out.record.audioDurationSeconds, 10.0);
  EXPECT_GT(out.archivedBytes, static_cast<size_t>(10 * 16000 * 2));
}

TEST(DictationEndToEnd, RefinedByATinyLanguageModel) {
  Take take;
  take.engine = LocalLLMEngineID::mlxGemma3_4B;
  take.prepare = [](const fs::path& home) {
    // A file placed by hand in the application's own model folder counts as on disk.
    auto model = llmcore::engineModel(LocalLLMEngineID::mlxGemma3_4B);
    ASSERT_TRUE(model);
    fs::path file = home / "cache" / "Murvel" / "models" / model->repository / model->file;
    fs::create_directories(file.parent_path());
    testing::TinyModelShape shape;
    shape.flavour = testing::TinyFlavour::gemma3;
    testing::writeTinyModel(file, shape);
  };
  Outcome out;
  dictateInto(take, &out);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  // The model was loaded and asked; a random model's answer may be refused by the output
  // check, which then keeps the cleaned transcript ("Direkt").
  EXPECT_GT(out.record.llmMs, 1);
  EXPECT_FALSE(out.record.finalText.empty());
  // The language-model core's own event reached the diagnostic log.
  EXPECT_NE(out.diagnostics.find(" llm.model.loaded\n"), std::string::npos) << out.diagnostics;
  EXPECT_EQ(out.record.finalText, out.finalFieldText);
}

}  // namespace
}  // namespace murvel
