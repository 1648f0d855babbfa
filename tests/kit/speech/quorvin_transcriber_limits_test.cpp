// The hybrid transcriber when its neighbours hang or answer late: the time limits it gives
// up after, and the engine it keeps for the work it gave up on.
#include "kit/speech/quorvin_transcriber.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "kit/speech/parakeet_engine.h"
#include "quorvin_transcriber_rig.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeAudioSource;
using testing::FakeLiveRecognizer;
using testing::Hold;
using testing::LogCapture;
using testing::Notes;
using testing::Rig;

TEST(QuorvinTranscriberTest, LiveStartOutcomesWithAReadyAndANotReadyEngine) {
  {
    // Ready engine, failing live recogniser: the dictation goes on without live text.
    Rig rig;
    rig.configure = [](FakeLiveRecognizer& r) {
      r.onStart = []() -> bool { throw SystemSpeechFailure::noAudioFormat(); };
    };
    rig.build();
    LogCapture log;
    Notes notes;
    auto stream = rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
    EXPECT_TRUE(notes.waitFor("Diktat gestartet: Live-Text aus"));
    EXPECT_FALSE(stream->isFinished());
    EXPECT_EQ(log.messages(LogLevel::error),
              std::vector<std::string>{"Live-Erkennung nicht verfügbar: quorvin::SystemSpeechFailure <private>"});
    rig.source->emit();
    EXPECT_TRUE(rig.recognizer(0)->fedBuffers().empty());
    rig.t->cancel();
  }
  {
    // Engine not ready and no live text: nothing could write the text.
    Rig rig;
    rig.engineReady = false;
    rig.configure = [](FakeLiveRecognizer& r) { r.onStart = [] { return false; }; };
    rig.build();
    Notes notes;
    auto pause = std::make_shared<PauseSwitch>();
    EXPECT_THROW(rig.t->start("de-DE", {}, pause), QuorvinTranscriberFailure);
    EXPECT_TRUE(notes.has("Diktat gestartet: Live-Text aus"));
    EXPECT_FALSE(rig.source->isRunning());
    EXPECT_EQ(rig.source->stops, 1);
  }
  {
    // A live start that does not answer is given up; the next dictation gets a new recogniser.
    Rig rig;
    auto hold = std::make_shared<Hold>();
    rig.configure = [hold](FakeLiveRecognizer& r) {
      r.onStart = [hold] {
        hold->wait(2s);
        return true;
      };
    };
    rig.build();
    Notes notes;
    auto stream = rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
    ASSERT_TRUE(notes.waitFor("Live-Erkennung startet nicht rechtzeitig, diesmal ohne Live-Text"));
    ASSERT_TRUE(notes.waitFor("Diktat gestartet: Live-Text aus"));
    auto first = rig.recognizer(0);
    EXPECT_FALSE(first->hasOnLive());
    EXPECT_TRUE(eventually([&] { return first->cancels.load() == 1; }));
    EXPECT_EQ(rig.recognizers(), 2u);
    EXPECT_EQ(rig.t->currentRecognizer(), rig.recognizer(1));
    EXPECT_EQ(rig.t->finish(), "Endtext");
    hold->open();
  }
}

TEST(QuorvinTranscriberTest, APauseClearedDuringTheLiveStartBringsTheMicrophoneBackByItself) {
  Rig rig;
  rig.engineReady = false;
  auto hold = std::make_shared<Hold>();
  rig.configure = [hold](FakeLiveRecognizer& r) {
    r.onStart = [hold] {
      hold->wait(2s);
      return true;
    };
  };
  rig.limits.liveStart = 3s;
  rig.build();
  Notes notes;
  auto pause = std::make_shared<PauseSwitch>();
  std::thread host([&] {
    EXPECT_TRUE(eventually([&] { return rig.source->isRunning(); }));
    pause->set(true);
    // Wait for the switch-off before clearing the pause, so that both steps really happen.
    EXPECT_TRUE(eventually([&] { return !rig.source->isRunning(); }));
    pause->set(false);
    EXPECT_TRUE(eventually([&] { return rig.source->isRunning(); }));
    hold->open();
  });
  auto stream = rig.t->start("de-DE", {}, pause);
  host.join();
  EXPECT_TRUE(notes.waitFor("Diktat geht weiter: Mikrofon an"));
  EXPECT_TRUE(notes.has("Diktat gestartet: Live-Text an"));
  EXPECT_EQ(rig.t->finish(), "Endtext");
}

TEST(QuorvinTranscriberTest, FinishWaitsForADeferredSwitchOnWhichLeavesTheMicrophoneOff) {
  Rig rig;
  auto liveHold = std::make_shared<Hold>();
  rig.configure = [liveHold](FakeLiveRecognizer& r) {
    r.onStart = [liveHold] {
      liveHold->wait(3s);
      return true;
    };
  };
  rig.limits.liveStart = 3s;
  rig.build();
  Notes notes;
  auto pause = std::make_shared<PauseSwitch>();
  auto stream = rig.t->start("de-DE", {}, pause);  // the live recogniser starts in the background
  pause->set(true);
  EXPECT_FALSE(rig.source->isRunning());
  // The deferred switch-on passes its condition, then waits before the microphone comes on.
  auto inCondition = std::make_shared<Hold>();
  auto letGo = std::make_shared<Hold>();
  rig.source->afterConditionOnce([inCondition, letGo] {
    inCondition->open();
    letGo->wait(3s);
  });
  pause->set(false);
  inCondition->wait(3s);
  std::atomic<bool> finished{false};
  std::thread finisher([&] {
    EXPECT_EQ(rig.t->finish(), "Endtext");
    finished = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(finished);  // finish() waits for the switch-on
  letGo->open();
  finisher.join();
  EXPECT_TRUE(notes.has("Weiter kam nach dem Ende: Mikrofon bleibt aus"));
  EXPECT_FALSE(rig.source->isRunning());
  liveHold->open();
  EXPECT_TRUE(notes.waitFor("Diktat endete, während die Live-Erkennung startete: abgebrochen"));
  EXPECT_TRUE(eventually([&] { return rig.recognizer(0)->cancels.load() == 1; }));  // stopped once it answered
}

TEST(QuorvinTranscriberTest, ALateLiveStartOfAnEarlierDictationChangesNothingOfTheNext) {
  Rig rig;
  auto hold = std::make_shared<Hold>();
  auto entered = std::make_shared<Hold>();
  auto calls = std::make_shared<std::atomic<int>>(0);
  rig.configure = [hold, entered, calls](FakeLiveRecognizer& r) {
    r.onStart = [hold, entered, calls] {
      if ((*calls)++ == 0) {  // only the first dictation's start hangs
        entered->open();
        hold->wait(3s);
      }
      return true;
    };
  };
  rig.limits.liveStart = 3s;
  rig.build();
  Notes notes;
  auto first = rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
  // The first start must be under way before the dictation ends, or the next one's
  // start would be the first to reach the recogniser.
  entered->wait(3s);
  rig.source->emit(100);
  EXPECT_EQ(rig.t->finish(), "Endtext");
  auto second = rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
  ASSERT_TRUE(notes.waitFor("Diktat gestartet: Live-Text an"));
  hold->open();
  ASSERT_TRUE(notes.waitFor("Diktat endete, während die Live-Erkennung startete: abgebrochen"));
  // The second dictation still feeds its recogniser and keeps its microphone.
  const auto before = rig.recognizer(0)->fedBuffers().size();
  rig.source->emit(100);
  EXPECT_EQ(rig.recognizer(0)->fedBuffers().size(), before + 1);
  EXPECT_TRUE(rig.source->isRunning());
  EXPECT_FALSE(second->isFinished());
  EXPECT_EQ(rig.t->finish(), "Endtext");
  std::lock_guard l(rig.writes);
  ASSERT_EQ(rig.written.size(), 2u);
  EXPECT_EQ(rig.written[1].size(), 100u);
}

TEST(QuorvinTranscriberTest, AHangingLiveFinishIsGivenUpAfterTheFinalText) {
  Rig rig;
  auto hold = std::make_shared<Hold>();
  rig.configure = [hold](FakeLiveRecognizer& r) {
    r.onFinish = [hold] {
      hold->wait(3s);
      return std::string("spät");
    };
  };
  rig.limits.liveFinish = 1s;
  rig.build();
  Notes notes;
  auto stream = rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
  ASSERT_TRUE(notes.waitFor("Diktat gestartet: Live-Text an"));
  rig.source->emit(16000);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.t->finish(), "Endtext");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 800ms);  // not the live finish limit
  auto first = rig.recognizer(0);
  EXPECT_TRUE(eventually([&] { return rig.recognizers() == 2; }));
  ASSERT_TRUE(notes.waitFor("Live-Erkennung schließt nicht ab, weiter mit Parakeet"));
  // Given up a second time by the live task: no third recogniser.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rig.recognizers(), 2u);
  EXPECT_TRUE(eventually([&] { return first->cancels.load() == 2; }));
  hold->open();
}

TEST(QuorvinTranscriberTest, ACancelThatHangsGivesTheRecogniserUp) {
  Rig rig;
  auto hold = std::make_shared<Hold>();
  rig.configure = [hold](FakeLiveRecognizer& r) { r.onCancel = [hold] { hold->wait(3s); }; };
  rig.build();
  Notes notes;
  auto stream = rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
  ASSERT_TRUE(notes.waitFor("Diktat gestartet: Live-Text an"));
  rig.t->cancel();
  EXPECT_TRUE(notes.has("Live-Erkennung bricht nicht ab"));
  EXPECT_EQ(rig.recognizers(), 2u);
  hold->open();
}

// Only make() builds a transcriber: the deferred steps need its shared ownership.
static_assert(
    !std::is_constructible_v<QuorvinTranscriber, QuorvinTranscriber::EngineReady, std::shared_ptr<AudioSource>,
                             QuorvinTranscriber::MakeLive, QuorvinTranscriber::WriteFinal,
                             QuorvinTranscriber::FinalWriterReady, QuorvinTranscriber::Limits>);

TEST(QuorvinTranscriberTest, AReadinessCheckGivenUpOnKeepsTheEngineUntilItEnds) {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> loading{false};
  };
  auto gate = std::make_shared<Gate>();
  auto engine = std::make_shared<ParakeetEngine>(
      std::filesystem::path(::testing::TempDir()) / ("kit-engine-" + murvel::Uuid::random().str()), false,
      SpeechPackSource::huggingFace(), nullptr, [](const std::filesystem::path&) { return true; }, [](bool) {},
      [gate](const std::filesystem::path&) -> RecogniserPtr {
        gate->loading = true;
        std::unique_lock l(gate->m);
        gate->cv.wait(l, [&] { return gate->open; });
        throw std::runtime_error("no model here");
      },
      [](const std::filesystem::path&, const ProgressCallback&) -> RecogniserPtr { throw std::runtime_error("none"); },
      [](const std::filesystem::path&, const std::filesystem::path&) {});
  std::weak_ptr<ParakeetEngine> held = engine;
  auto source = std::make_shared<FakeAudioSource>();
  auto t = QuorvinTranscriber::make(
      engine, source,
      [] {
        auto r = std::make_shared<FakeLiveRecognizer>();
        r->onStart = [] { return false; };
        return r;
      },
      {}, {}, Rig::shortLimits());
  engine.reset();
  t->beginCapture();
  source->emit();
  // The model load outlasts the readiness wait: without live text there is no recogniser.
  EXPECT_THROW(t->startRecognition("de-DE", {}), QuorvinTranscriberFailure);
  EXPECT_TRUE(gate->loading.load());
  t.reset();
  EXPECT_FALSE(held.expired());  // the abandoned load still runs on it
  {
    std::lock_guard l(gate->m);
    gate->open = true;
  }
  gate->cv.notify_all();
  EXPECT_TRUE(eventually([&] { return held.expired(); }, 10s));
}

}  // namespace
}  // namespace quorvin
