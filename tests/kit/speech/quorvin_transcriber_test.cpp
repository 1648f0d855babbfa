#include "kit/speech/quorvin_transcriber.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <regex>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "fakes/fake_live_dictation.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/foundation/system_log.h"
#include "kit/speech/parakeet_engine.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioSource;
using testing::FakeLiveRecognizer;
using testing::Hold;

// The diagnostic lines recorded after construction, without their time stamps.
class Notes {
public:
  Notes() : marker_("test mark " + murvel::Uuid::random().str()) { Diagnostics::note(marker_); }
  std::vector<std::string> lines() const {
    auto all = Diagnostics::recentEvents(Diagnostics::ringCapacity);
    std::vector<std::string> out;
    bool after = false;
    for (auto& l : all) {
      std::string text = l.substr(l.find(' ') + 1);
      if (after) out.push_back(text);
      if (text == marker_) after = true;
    }
    return out;
  }
  bool has(const std::string& line) const {
    auto l = lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  bool waitFor(const std::string& line, std::chrono::milliseconds limit = 3s) const {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (has(line)) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

private:
  std::string marker_;
};

// Entries of the system log while it lives.
class LogCapture {
public:
  LogCapture() {
    SystemLog::setSink([this](const LogEntry& e) {
      std::lock_guard l(m_);
      entries_.push_back(e);
    });
  }
  ~LogCapture() { SystemLog::setSink(nullptr); }
  std::vector<std::string> messages(LogLevel level, const std::string& category = "speech") {
    std::lock_guard l(m_);
    std::vector<std::string> out;
    for (auto& e : entries_)
      if (e.level == level && e.category == category) out.push_back(e.message);
    return out;
  }

private:
  std::mutex m_;
  std::vector<LogEntry> entries_;
};

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 3s) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

struct Rig {
  std::shared_ptr<FakeAudioSource> source = std::make_shared<FakeAudioSource>();
  std::mutex m;
  std::vector<std::shared_ptr<FakeLiveRecognizer>> made;
  std::function<void(FakeLiveRecognizer&)> configure = [](FakeLiveRecognizer&) {};
  std::atomic<bool> engineReady{true};
  std::function<std::optional<std::string>(const std::vector<float>&)> write = [](const std::vector<float>&) {
    return std::optional<std::string>("Endtext");
  };
  std::function<bool()> ready = [] { return true; };
  std::mutex writes;
  std::vector<std::vector<float>> written;
  std::vector<std::string> languages;
  QuorvinTranscriber::Limits limits = shortLimits();
  std::shared_ptr<QuorvinTranscriber> t;

  static QuorvinTranscriber::Limits shortLimits() {
    QuorvinTranscriber::Limits l;
    l.liveStart = 200ms;
    l.liveFinish = 200ms;
    l.liveCancel = 200ms;
    l.finalPassFloor = 300ms;
    l.afterFinal = 25ms;
    l.finalWriterWait = 200ms;
    return l;
  }

  void build() {
    t = QuorvinTranscriber::make(
        [this] { return engineReady.load(); }, source,
        [this] {
          auto r = std::make_shared<FakeLiveRecognizer>();
          configure(*r);
          std::lock_guard l(m);
          made.push_back(r);
          return r;
        },
        [this](const std::vector<float>& s, const std::string& lang) {
          {
            std::lock_guard l(writes);
            written.push_back(s);
            languages.push_back(lang);
          }
          return write(s);
        },
        [this] { return ready(); }, limits);
  }
  std::shared_ptr<FakeLiveRecognizer> recognizer(size_t i) {
    std::lock_guard l(m);
    return i < made.size() ? made[i] : nullptr;
  }
  size_t recognizers() {
    std::lock_guard l(m);
    return made.size();
  }
};

std::vector<TranscriptionEvent> eventsUntilEnd(const TranscriptionStream& s) {
  std::vector<TranscriptionEvent> out;
  while (auto e = s->next(3s)) out.push_back(*e);
  return out;
}

TEST(QuorvinTranscriberTest, DictationWithLiveTextEndsWithTheFinalText) {
  Rig rig;
  rig.build();
  Notes notes;
  auto stream = rig.t->start("de_DE", {"Murvel"}, std::make_shared<PauseSwitch>());
  EXPECT_TRUE(rig.source->isRunning());
  auto live = rig.recognizer(0);
  ASSERT_TRUE(notes.waitFor("Diktat gestartet: Live-Text an"));
  const auto first = rig.source->emit(16000);
  live->say({"Hallo", "Welt"});
  EXPECT_EQ(rig.t->finish(), "Endtext");
  auto events = eventsUntilEnd(stream);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], TranscriptionEvent::level(0.5f));
  EXPECT_EQ(events[1], TranscriptionEvent::live({"Hallo", "Welt"}));
  EXPECT_EQ(live->fedBuffers(), std::vector<PcmBufferPtr>{first});
  std::lock_guard l(rig.writes);
  ASSERT_EQ(rig.written.size(), 1u);
  EXPECT_EQ(rig.written[0].size(), 16000u);
  EXPECT_EQ(rig.languages[0], "de-DE");
}

TEST(QuorvinTranscriberTest, AHaltedTranscriberRefusesEveryStart) {
  Rig rig;
  rig.build();
  rig.t->halt();
  auto stream = rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
  EXPECT_TRUE(stream->isFinished());
  EXPECT_EQ(rig.source->conditions, 0);
  EXPECT_TRUE(rig.t->beginCapture()->isFinished());
  EXPECT_EQ(rig.t->startRecognition("de-DE", {}), nullptr);
  EXPECT_EQ(rig.source->starts, 0);
}

TEST(QuorvinTranscriberTest, LiveStartOutcomesWithAReadyAndANotReadyEngine) {
  {
    // Ready engine, failing live recogniser: the dictation goes on without live text.
    Rig rig;
    rig.configure = [](FakeLiveRecognizer& r) { r.onStart = []() -> bool { throw SystemSpeechFailure::noAudioFormat(); }; };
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

TEST(QuorvinTranscriberTest, KeyboardModeHoldsFourHundredBuffersForTheLiveRecogniser) {
  Rig rig;
  rig.build();
  Notes notes;
  auto stream = rig.t->beginCapture();
  ASSERT_TRUE(stream);
  EXPECT_TRUE(rig.source->isRunning());
  std::vector<PcmBufferPtr> sent;
  for (int i = 0; i < 401; ++i) sent.push_back(rig.source->emit(10));
  EXPECT_EQ(rig.t->startRecognition("en-US", {}), nullptr);
  EXPECT_TRUE(notes.has("Tastatur-Erkennung gestartet: Live-Text an"));
  auto fed = rig.recognizer(0)->fedBuffers();
  ASSERT_EQ(fed.size(), 400u);
  EXPECT_TRUE(std::equal(fed.begin(), fed.end(), sent.begin()));
  const auto later = rig.source->emit(10);
  EXPECT_EQ(rig.recognizer(0)->fedBuffers().back(), later);
  // pause() in keyboard mode: the switch has no listener, the microphone keeps recording.
  rig.t->pause();
  rig.source->emit(10);
  EXPECT_TRUE(rig.source->isRunning());
  EXPECT_EQ(rig.recognizer(0)->fedBuffers().size(), 401u);
  EXPECT_EQ(rig.t->finish(), "Endtext");
  std::lock_guard l(rig.writes);
  EXPECT_EQ(rig.written[0].size(), 403u * 10);
  EXPECT_EQ(rig.languages[0], "en-US");
}

TEST(QuorvinTranscriberTest, KeyboardModeWithoutLiveTextDependsOnTheFinalWriter) {
  for (bool writerReady : {true, false}) {
    Rig rig;
    rig.configure = [](FakeLiveRecognizer& r) { r.onStart = [] { return false; }; };
    rig.ready = [writerReady] { return writerReady; };
    rig.build();
    Notes notes;
    auto stream = rig.t->beginCapture();
    if (writerReady) {
      EXPECT_EQ(rig.t->startRecognition("de-DE", {}), nullptr);
      EXPECT_TRUE(notes.has("Tastatur-Erkennung gestartet: Live-Text aus, Parakeet schreibt"));
      EXPECT_FALSE(stream->isFinished());
      EXPECT_TRUE(rig.source->isRunning());
    } else {
      EXPECT_THROW(rig.t->startRecognition("de-DE", {}), QuorvinTranscriberFailure);
      EXPECT_TRUE(notes.has("Tastatur-Erkennung: kein Live-Text und Parakeet lädt nicht"));
      EXPECT_TRUE(stream->isFinished());
      EXPECT_FALSE(rig.source->isRunning());
    }
  }
}

TEST(QuorvinTranscriberTest, NothingComesThroughWhilePausedAndFirstAudioRunsOnce) {
  Rig rig;
  rig.build();
  int firstAudio = 0;
  rig.t->onFirstAudio([&] { ++firstAudio; });
  auto stream = rig.t->beginCapture();  // a switch without listener: the microphone stays on
  rig.t->startRecognition("de-DE", {});
  rig.t->pause();
  rig.source->emit();
  EXPECT_EQ(firstAudio, 0);
  EXPECT_FALSE(stream->next(20ms));
  EXPECT_TRUE(rig.recognizer(0)->fedBuffers().empty());

  Rig other;
  other.build();
  int calls = 0;
  other.t->onFirstAudio([&] { ++calls; });
  auto s = other.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
  other.source->emit();
  other.source->emit();
  EXPECT_EQ(calls, 1);
  other.t->cancel();
}

TEST(QuorvinTranscriberTest, PausedBeforeTheStartTheMicrophoneWaitsForResume) {
  Rig rig;
  rig.build();
  Notes notes;
  auto pause = std::make_shared<PauseSwitch>();
  pause->set(true);
  auto stream = rig.t->start("de-DE", {}, pause);
  EXPECT_EQ(rig.source->starts, 0);
  EXPECT_TRUE(notes.has("Diktat startete in der Pause: Mikrofon nicht eingeschaltet"));
  ASSERT_TRUE(notes.waitFor("Diktat gestartet: Live-Text an"));
  pause->set(false);  // the live recogniser runs already: the host resumes
  EXPECT_EQ(rig.source->starts, 0);
  rig.t->resume();
  EXPECT_TRUE(rig.source->isRunning());
  EXPECT_TRUE(notes.has("Diktat geht weiter: Mikrofon an"));
  rig.source->emit(100);
  pause->set(true);
  EXPECT_FALSE(rig.source->isRunning());
  EXPECT_TRUE(notes.has("Diktat pausiert: Mikrofon aus"));
  pause->set(false);
  rig.t->resume();
  rig.source->emit(50);
  EXPECT_EQ(rig.t->finish(), "Endtext");
  std::lock_guard l(rig.writes);
  EXPECT_EQ(rig.written[0].size(), 150u);  // the samples kept at the pause come first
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

TEST(QuorvinTranscriberTest, PausedAgainWhileTheMicrophoneStartsKeepsTheShortRun) {
  Rig rig;
  rig.build();
  Notes notes;
  auto pause = std::make_shared<PauseSwitch>();
  auto stream = rig.t->start("de-DE", {}, pause);
  ASSERT_TRUE(notes.waitFor("Diktat gestartet: Live-Text an"));
  rig.source->emit(100);
  pause->set(true);
  pause->set(false);
  rig.source->afterConditionOnce([pause] { pause->set(true); });  // the microphone is not yet capturing
  // The short run records nothing here; its (empty) samples are kept all the same.
  rig.t->resume();
  EXPECT_TRUE(notes.has("Weiter, dann gleich wieder Pause: Mikrofon bleibt aus"));
  EXPECT_FALSE(rig.source->isRunning());
  EXPECT_EQ(rig.t->finish(), "Endtext");
  std::lock_guard l(rig.writes);
  EXPECT_EQ(rig.written[0].size(), 100u);
}

TEST(QuorvinTranscriberTest, HaltKeepsTheSamplesForTheFinalPass) {
  Rig rig;
  rig.build();
  auto stream = rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
  rig.source->emit(320);
  rig.t->halt();
  EXPECT_FALSE(rig.source->isRunning());
  EXPECT_EQ(rig.t->finish(), "Endtext");
  std::lock_guard l(rig.writes);
  EXPECT_EQ(rig.written[0].size(), 320u);
}

TEST(QuorvinTranscriberTest, FinalPassChoosesBetweenFinalAndLiveText) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(const std::vector<float>&)> write;
    std::string live;  // empty: no live text
    std::string expected;
    std::string note;
    std::regex infoLine;
    bool errorLine;
  };
  const Case cases[] = {
      {"final text", [](const std::vector<float>&) -> std::optional<std::string> {
         std::this_thread::sleep_for(120ms);
         return "Hallo";
       }, "", "Hallo", "", std::regex(R"(Parakeet: 2\.0 s Ton in \d+\.\d\d s, 5 Zeichen)"), false},
      {"no final text", [](const std::vector<float>&) { return std::optional<std::string>(); }, "neun Zchn",
       "neun Zchn", "", std::regex(R"(Parakeet ohne Text \(2\.0 s Ton\), System: 9 Zeichen)"), false},
      {"empty final text", [](const std::vector<float>&) { return std::optional<std::string>(""); }, "", "", "",
       std::regex(R"(Parakeet ohne Text \(2\.0 s Ton\), System: 0 Zeichen)"), false},
      {"failing writer", [](const std::vector<float>&) -> std::optional<std::string> {
         throw std::runtime_error("kaputt");
       }, "", "", "", std::regex(""), true},
      {"hanging writer", [](const std::vector<float>&) -> std::optional<std::string> {
         std::this_thread::sleep_for(2500ms);  // beyond the limit of max(2 s of audio, the floor)
         return "zu spät";
       }, "live", "live", "Parakeet antwortet nicht rechtzeitig, nehme System-Text", std::regex(""), false},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.write = c.write;
    if (c.live.empty()) rig.configure = [](FakeLiveRecognizer& r) { r.onStart = [] { return false; }; };
    rig.build();
    Notes notes;
    auto stream = rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
    ASSERT_TRUE(notes.waitFor(std::string("Diktat gestartet: Live-Text ") + (c.live.empty() ? "aus" : "an"))) << c.name;
    if (!c.live.empty()) rig.recognizer(0)->say({c.live, ""});
    rig.source->emit(32000);
    LogCapture log;
    EXPECT_EQ(rig.t->finish(), c.expected) << c.name;
    if (!c.note.empty()) {
      EXPECT_TRUE(notes.has(c.note)) << c.name;
    }
    const auto info = log.messages(LogLevel::info);
    if (c.note.empty() && !c.errorLine) {
      ASSERT_EQ(info.size(), 1u) << c.name;
      EXPECT_TRUE(std::regex_match(info[0], c.infoLine)) << c.name << ": " << info[0];
    }
    const auto errors = log.messages(LogLevel::error);
    if (c.errorLine) {
      EXPECT_EQ(errors, std::vector<std::string>{"Parakeet fehlgeschlagen, nehme System-Text: std::runtime_error <private>"});
    } else {
      EXPECT_TRUE(errors.empty()) << c.name;
    }
    for (const auto& m : info) EXPECT_EQ(m.find(c.live.empty() ? "Hallo" : c.live), std::string::npos);
  }
}

TEST(QuorvinTranscriberTest, KeyboardModeFailsOnlyWithAudioAndNeitherWriterNorLiveText) {
  for (size_t samples : {48000u, 0u}) {
    Rig rig;
    rig.configure = [](FakeLiveRecognizer& r) { r.onStart = [] { return false; }; };
    std::atomic<bool> writerReady{true};
    rig.ready = [&] { return writerReady.load(); };
    rig.write = [](const std::vector<float>&) { return std::optional<std::string>(); };
    rig.build();
    rig.t->beginCapture();
    rig.t->startRecognition("de-DE", {});  // ready at the start
    if (samples) rig.source->emit(static_cast<uint32_t>(samples));
    writerReady = false;
    Notes notes;
    LogCapture log;
    if (samples) {
      EXPECT_THROW(rig.t->finish(), QuorvinTranscriberFailure);
      EXPECT_EQ(log.messages(LogLevel::error),
                std::vector<std::string>{
                    "Parakeet fehlgeschlagen, nehme System-Text: quorvin::QuorvinTranscriberFailure <private>"});
      EXPECT_EQ(log.messages(LogLevel::info), std::vector<std::string>{"Parakeet ohne Text (3.0 s Ton), System: 0 Zeichen"});
    } else {
      EXPECT_EQ(rig.t->finish(), "");
    }
    EXPECT_TRUE(notes.has("Tastatur-Erkennung: Parakeet bei Fertig nicht geladen"));
  }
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

TEST(QuorvinTranscriberTest, CancelStopsTheLiveRecogniserBeforeTheStreamEnds) {
  Rig rig;
  TranscriptionStream stream;
  std::atomic<bool> streamOpenAtCancel{false};
  rig.configure = [&](FakeLiveRecognizer& r) { r.onCancel = [&] { streamOpenAtCancel = !stream->isFinished(); }; };
  rig.build();
  Notes notes;
  stream = rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>());
  ASSERT_TRUE(notes.waitFor("Diktat gestartet: Live-Text an"));
  rig.t->cancel();
  EXPECT_TRUE(streamOpenAtCancel);
  EXPECT_TRUE(stream->isFinished());
  EXPECT_FALSE(rig.source->isRunning());
  std::lock_guard l(rig.writes);
  EXPECT_TRUE(rig.written.empty());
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

TEST(QuorvinTranscriberTest, AFailingMicrophoneFailsTheStart) {
  Rig rig;
  rig.source->failStart = std::make_exception_ptr(SystemSpeechFailure::microphoneUnavailable());
  rig.build();
  EXPECT_THROW(rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>()), SystemSpeechFailure);
  // finish() ends such a dictation.
  EXPECT_EQ(rig.t->finish(), "Endtext");
  EXPECT_THROW(rig.t->beginCapture(), SystemSpeechFailure);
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
