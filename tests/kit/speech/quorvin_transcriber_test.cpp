// The hybrid transcriber's dictations and keyboard recognitions: the text they end with, the
// audio they pass on, pauses, cancels and failing neighbours.
#include "kit/speech/quorvin_transcriber.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvin_transcriber_rig.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::FakeLiveRecognizer;
using testing::LogCapture;
using testing::Notes;
using testing::Rig;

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

TEST(QuorvinTranscriberTest, AFailingMicrophoneFailsTheStart) {
  Rig rig;
  rig.source->failStart = std::make_exception_ptr(SystemSpeechFailure::microphoneUnavailable());
  rig.build();
  EXPECT_THROW(rig.t->start("de-DE", {}, std::make_shared<PauseSwitch>()), SystemSpeechFailure);
  // finish() ends such a dictation.
  EXPECT_EQ(rig.t->finish(), "Endtext");
  EXPECT_THROW(rig.t->beginCapture(), SystemSpeechFailure);
}

}  // namespace
}  // namespace quorvin
