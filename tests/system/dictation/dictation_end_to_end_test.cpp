// One whole dictation through the real application: the hotkey held by XTest records
// speech fed into the private PulseAudio microphone, the tiny reference speech model
// recognises it, the rule-based clean-up refines it, the text is pasted into a Qt window
// (with live insertion, a first sentence already at the speech pause) and the history
// record reaches the workspace file. A SIGTERM afterwards ends the application cleanly. A
// dictation into xterm (no AT-SPI) keeps the speech from the press on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "app/llm_core/engine_models.h"
#include "core/workspace/workspace_data.h"
#include "platform/atspi/a11y_status.h"
#include "platform/x11/active_window.h"
#include "platform/x11/session.h"
#include "runtime/llm/tiny_gguf.h"
#include "system/app_under_test.h"
#include "system/desktop/program_process.h"
#include "system/desktop/test_window_process.h"
#include "system/required_programs.h"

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

std::string withoutSpaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

// When a process's recording stream first shows in the sound server, polled on a thread of
// its own: how long the press took to reach the application depends on the machine's load.
class RecordingStreamWatch {
public:
  explicit RecordingStreamWatch(pid_t pid) {
    // A corked stream (an idle microphone kept open) does not record yet.
    const std::string command =
        "pactl list source-outputs 2>/dev/null | awk -v RS='Source Output #' "
        "'/application.process.id = \"" +
        std::to_string(pid) + "\"/ && /Corked: no/ { found = 1 } END { exit !found }'";
    poller_ = std::thread([this, command] {
      while (!stop_) {
        if (std::system(command.c_str()) == 0) {
          seen_ = std::chrono::steady_clock::now();
          return;
        }
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  ~RecordingStreamWatch() { seen(); }
  RecordingStreamWatch(const RecordingStreamWatch&) = delete;
  RecordingStreamWatch& operator=(const RecordingStreamWatch&) = delete;

  // Nothing while the stream has not shown yet.
  std::optional<std::chrono::steady_clock::time_point> seen() {
    stop_ = true;
    if (poller_.joinable()) poller_.join();
    return seen_;
  }

private:
  std::atomic<bool> stop_ = false;
  std::optional<std::chrono::steady_clock::time_point> seen_;
  std::thread poller_;
};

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
  if (!testing::MicrophoneFeed::pipe()) GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
  ASSERT_TRUE(fs::exists(testing::AppHome::tinySpeechModel()));

  testing::AppHome home("e2e");
  const fs::path product = home.product();
  home.installSpeechModel();
  {
    MurvelWorkspaceData w = testing::AppHome::testWorkspace(take.engine);
    w.settings.language = LanguagePreference::german;
    ASSERT_TRUE(MurvelSettings{}.enableLiveStreamingInsert) << "live insertion is on by default";
    w.settings.enableLiveStreamingInsert = take.liveInsertion;
    w.settings.audioRetention = AudioRetentionPolicy::days7;
    ASSERT_TRUE(home.saveWorkspace(w));
  }
  if (take.prepare) take.prepare(home.path());
  std::string pcm;
  if (take.liveInsertion) {
    // "Heute Morgen habe ich mit meiner Kollegin über das neue Projekt gesprochen." and the
    // next sentence, 9 s, with a pause of 3 s at the full stop (3.73 s to 4.03 s in). The
    // hotkey is released well within 1.65 s after the last word, so that the second
    // sentence is left to the stop.
    const std::string speech = testing::pcmOf(testing::AppHome::reference() / "wav" / "de-long-9s.wav");
    ASSERT_EQ(speech.size(), 146212u * 2);
    const size_t cut = 62000 * 2;
    pcm = speech.substr(0, cut) + testing::silence(3.0) + speech.substr(cut) + testing::silence(0.2);
  } else {
    pcm = testing::pcmOf(testing::AppHome::reference() / "wav" / "de-short-hallo.wav") + testing::silence(1.0);
  }
  ASSERT_GT(pcm.size(), 16000u * 2);

  testing::guiApp();
  testing::TestWindowProcess window("Murvel Diktatziel");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  std::optional<testing::ProgramProcess> terminal;
  if (take.target == Target::xterm) {
    MURVEL_REQUIRE(testing::missingPrograms({{"xterm", "xterm"}}));
    terminal.emplace(std::vector<std::string>{"xterm", "-T", "Murvel Terminal"});
  }
  testing::HomeProcess murvel(home, {testing::HomeProcess::murvel()});
  ASSERT_TRUE(home.waitForLaunch()) << home.output();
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
  std::optional<RecordingStreamWatch> stream;
  if (terminal) stream.emplace(murvel.pid());
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_EQ(std::system("xdotool keydown 108"), 0);
  if (!terminal) testing::spinEvents(400ms);
  std::vector<std::string> texts;
  {
    testing::MicrophoneFeed feed(pcm, true);
    while (!feed.written()) {
      if (auto line = window.waitForLine("TEXT:", 50ms)) texts.push_back(*line);
    }
  }
  testing::spinEvents(300ms);
  ASSERT_EQ(std::system("xdotool keyup 108"), 0);
  std::optional<std::chrono::steady_clock::time_point> streamSeen;
  if (stream) streamSeen = stream->seen();

  // The record is saved once the pipeline is done; the field shows what was pasted.
  std::optional<DictationRecord> saved = testing::waitForDictation(home, window, texts);
  ASSERT_TRUE(saved) << home.output();
  const DictationRecord& record = *saved;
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
    // but for the moment the press takes to reach the application and its stream to show
    // (a loaded machine takes longer), and 100 ms more.
    ASSERT_TRUE(streamSeen) << "no recording stream of the application showed";
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(*streamSeen - pressed).count();
    const auto recorded = (fs::file_size(archived) - 44) / 2;
    std::printf("recording stream %lld ms after the press, %zu of %zu samples recorded\n", static_cast<long long>(late),
                static_cast<size_t>(recorded), pcm.size() / 2);
    EXPECT_GE(recorded + 1600 + static_cast<size_t>(std::max<long>(late, 0)) * 16, pcm.size() / 2)
        << "the start of the speech was lost (the stream showed " << late << " ms after the press)";
  }

  // A logout's SIGTERM is a clean end: no crash report at the next start.
  EXPECT_EQ(murvel.terminate(), 0);
  EXPECT_FALSE(fs::exists(product / ".active_session"));
  std::string log = home.diagnostics();
  EXPECT_NE(log.find(" app.clean_exit\n"), std::string::npos) << log;
  // Nothing dictated reached the log.
  EXPECT_EQ(log.find(record.rawText), std::string::npos);
  out->record = record;
  out->diagnostics = log;
  out->finalFieldText = texts.empty() ? std::string() : texts.back();
  out->fieldTexts = std::move(texts);
  std::error_code ec;
  out->archivedBytes = static_cast<size_t>(fs::file_size(archived, ec));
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
