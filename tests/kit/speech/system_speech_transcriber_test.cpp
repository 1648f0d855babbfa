#include "kit/speech/system_speech_transcriber.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/worker_threads.h"
#include "fakes/fake_speech_analyzer.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::FakeSpeechAnalyzer;
using Result = SpeechAnalyzerBackend::Result;

PcmBufferPtr buffer(AudioFormat f, uint32_t frames) {
  auto b = std::make_shared<PcmBuffer>(f, frames);
  for (uint32_t i = 0; i < frames; ++i) b->floatChannel(0)[i] = 0.25f;
  b->setFrameLength(frames);
  return b;
}

TEST(SystemSpeechTranscriberTest, ThisSystemServesNoLocale) {
  auto r = SystemSpeechTranscriber::make();
  int calls = 0;
  r->setOnLive([&](const LiveTranscript&) { ++calls; });
  EXPECT_FALSE(r->start("de-DE", {"Murvel"}));
  r->feed(buffer(AudioFormat::float32(16000, 1), 10));
  EXPECT_EQ(r->finish(), "");
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(SystemSpeechTranscriber::assetsInstalled(*SpeechAnalyzerBackend::system(), "de-DE"));
}

TEST(SystemSpeechTranscriberTest, CollectsFinalAndChangingResults) {
  auto backend = std::make_shared<FakeSpeechAnalyzer>();
  backend->served = {"de-DE"};
  auto r = SystemSpeechTranscriber::make(backend);
  std::mutex m;
  std::vector<LiveTranscript> seen;
  r->setOnLive([&](const LiveTranscript& t) {
    std::lock_guard l(m);
    seen.push_back(t);
  });
  ASSERT_TRUE(r->start("de-DE", {"Murvel", "Quorvin"}));
  auto module = backend->module();
  EXPECT_EQ(module->context, (std::vector<std::string>{"Murvel", "Quorvin"}));
  for (auto res : {Result{"V1", false}, Result{"V2", false}, Result{" F ", true}, Result{"V3", false}}) module->give(res);
  module->drained();
  EXPECT_TRUE([&] {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard l(m);
        if (seen.size() == 4) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }());
  {
    std::lock_guard l(m);
    EXPECT_EQ(seen, (std::vector<LiveTranscript>{{"", "V1"}, {"", "V2"}, {"F", ""}, {"F", "V3"}}));
  }
  EXPECT_EQ(r->currentText(), "F V3");
  module->give({"G", true});
  EXPECT_EQ(r->finish(), "F G");  // every result given before the end is applied
  EXPECT_EQ(module->finalizes, 1);
  EXPECT_EQ(r->currentText(), "F G");
}

TEST(SystemSpeechTranscriberTest, FeedsOnlyWhileRunningAndConvertsOtherFormats) {
  auto backend = std::make_shared<FakeSpeechAnalyzer>();
  backend->served = {"de-DE"};
  auto r = SystemSpeechTranscriber::make(backend);
  r->feed(buffer(AudioFormat::float32(16000, 1), 10));  // before the start: dropped
  ASSERT_TRUE(r->start("de-DE", {}));
  auto module = backend->module();
  const auto same = buffer(AudioFormat::float32(16000, 1), 160);
  r->feed(same);
  r->feed(buffer(AudioFormat::float32(48000, 1), 4800));
  auto first = module->input->next(1s);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, same);  // the analyser's own format goes through unconverted
  auto second = module->input->next(1s);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)->format(), AudioFormat::float32(16000, 1));
  EXPECT_GT((*second)->frameLength(), 0u);
  EXPECT_LE((*second)->frameLength(), 1600u + 32);
  r->finish();
  r->feed(same);  // after the finish: dropped
  EXPECT_TRUE(module->input->isFinished());
  EXPECT_FALSE(module->input->next(10ms));
}

// A buffer whose channel c holds values[c] throughout.
PcmBufferPtr filled(AudioFormat f, uint32_t frames, const std::vector<float>& values) {
  auto b = std::make_shared<PcmBuffer>(f, frames);
  for (uint32_t c = 0; c < f.channels; ++c)
    for (uint32_t i = 0; i < frames; ++i) {
      if (float* channel = b->floatChannel(c)) channel[i] = values[c];
      if (int16_t* data = b->int16Data()) data[i * f.channels + c] = static_cast<int16_t>(values[c] * 32768.0f);
    }
  b->setFrameLength(frames);
  return b;
}

float sampleAt(const PcmBuffer& b, uint32_t c, uint32_t i) {
  if (const float* channel = b.floatChannel(c)) return channel[i];
  return static_cast<float>(b.int16Data()[i * b.format().channels + c]) / 32767.0f;
}

TEST(SystemSpeechTranscriberTest, ConvertsEverySampleTypeAndChannelLayoutToTheAnalysersFormat) {
  struct Case {
    const char* name;
    AudioFormat captured;
    std::vector<float> values;  // per captured channel
    AudioFormat analyser;
    std::vector<float> expected;  // per analyser channel, in the last frame
  };
  const std::vector<Case> cases = {
      {"int16 mono", AudioFormat::int16(16000, 1), {0.5f}, AudioFormat::float32(16000, 1), {0.5f}},
      {"int16 stereo mixed down",
       AudioFormat::int16(16000, 2),
       {0.5f, 0.25f},
       AudioFormat::float32(16000, 1),
       {0.375f}},
      {"float stereo mixed down", AudioFormat::float32(16000, 2), {0.5f, 0.1f}, AudioFormat::float32(16000, 1), {0.3f}},
      {"four channels mixed down",
       AudioFormat::float32(16000, 4),
       {0.4f, 0.2f, 0.0f, -0.2f},
       AudioFormat::float32(16000, 1),
       {0.1f}},
      {"mono spread to stereo",
       AudioFormat::float32(16000, 1),
       {0.25f},
       AudioFormat::float32(16000, 2),
       {0.25f, 0.25f}},
      {"stereo kept channel by channel",
       AudioFormat::float32(16000, 2),
       {0.5f, -0.5f},
       AudioFormat::float32(16000, 2),
       {0.5f, -0.5f}},
      {"float to an int16 analyser",
       AudioFormat::float32(16000, 2),
       {0.5f, 0.0f},
       AudioFormat::int16(16000, 1),
       {0.25f}},
      {"stereo at another rate", AudioFormat::float32(48000, 2), {0.5f, 0.1f}, AudioFormat::float32(16000, 1), {0.3f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_shared<FakeSpeechAnalyzer>();
    backend->served = {"de-DE"};
    backend->format = c.analyser;
    auto r = SystemSpeechTranscriber::make(backend);
    ASSERT_TRUE(r->start("de-DE", {}));
    const uint32_t frames = static_cast<uint32_t>(c.captured.sampleRate / 10);
    r->feed(filled(c.captured, frames, c.values));
    auto got = backend->module()->input->next(1s);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)->format(), c.analyser);
    const auto expectedFrames = static_cast<uint32_t>(c.analyser.sampleRate / 10);
    ASSERT_GT((*got)->frameLength(), expectedFrames / 2);
    EXPECT_LE((*got)->frameLength(), expectedFrames + 32);
    for (uint32_t ch = 0; ch < c.analyser.channels; ++ch)
      EXPECT_NEAR(sampleAt(**got, ch, (*got)->frameLength() - 1), c.expected[ch], 0.01f) << "channel " << ch;
    r->cancel();
  }
}

TEST(SystemSpeechTranscriberTest, ABufferNoConverterCanBeMadeForGoesOnUnconverted) {
  auto backend = std::make_shared<FakeSpeechAnalyzer>();
  backend->served = {"de-DE"};
  auto r = SystemSpeechTranscriber::make(backend);
  ASSERT_TRUE(r->start("de-DE", {}));
  for (const auto format : {AudioFormat::float32(0, 1), AudioFormat::float32(16000, 0), AudioFormat::int16(-1, 2)}) {
    const PcmBufferPtr odd = filled(format, 16, std::vector<float>(format.channels, 0.5f));
    r->feed(odd);
    auto got = backend->module()->input->next(1s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, odd);
  }
  r->finish();
}

TEST(SystemSpeechTranscriberTest, MissingAssetsAreFetchedInTheBackgroundOnce) {
  auto backend = std::make_shared<FakeSpeechAnalyzer>();
  backend->served = {"de-DE"};
  backend->assetsInstalled = false;
  auto r = SystemSpeechTranscriber::make(backend);
  EXPECT_FALSE(r->start("de-DE", {}));
  for (int i = 0; i < 500 && backend->installs == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(backend->requests, 1);
  EXPECT_EQ(backend->installs, 1);
  EXPECT_EQ(backend->module()->starts, 0);
  SystemSpeechTranscriber::ensureAssets(*backend, SpeechAnalyzerBackend::Engine::speechTranscriber, "de-DE", {});
  EXPECT_EQ(backend->installs, 2);
}

TEST(SystemSpeechTranscriberTest, NoAudioFormatFailsAndACancelDuringTheStartAnswersFalse) {
  auto backend = std::make_shared<FakeSpeechAnalyzer>();
  backend->served = {"de-DE"};
  backend->format = std::nullopt;
  auto r = SystemSpeechTranscriber::make(backend);
  try {
    r->start("de-DE", {});
    ADD_FAILURE() << "no failure";
  } catch (const SystemSpeechFailure& f) {
    EXPECT_EQ(f, SystemSpeechFailure::noAudioFormat());
  }
  EXPECT_EQ(backend->module()->starts, 0);
  backend->format = AudioFormat::float32(16000, 1);
  backend->lastModule = nullptr;
  std::shared_ptr<SystemSpeechTranscriber> self = r;
  backend->onLocaleLookup = [self] { self->cancel(); };
  EXPECT_FALSE(r->start("de-DE", {}));
  EXPECT_EQ(backend->module(), nullptr);  // gave up before making a module
  EXPECT_EQ(SystemSpeechTranscriber::engineFromRaw("dictationTranscriber"),
            SpeechAnalyzerBackend::Engine::dictationTranscriber);
  EXPECT_EQ(SystemSpeechTranscriber::engineFromRaw("other"), std::nullopt);
  backend->onLocaleLookup = nullptr;
}

// The results loop of a cancelled start runs on an owned worker: shutdown waits for it up
// to its bound and gives up on a module that never answers again.
TEST(SystemSpeechTranscriberTest, ACancelledResultsLoopIsWaitedForBoundedlyAtShutdown) {
  auto backend = std::make_shared<FakeSpeechAnalyzer>();
  backend->served = {"de-DE"};
  auto r = SystemSpeechTranscriber::make(backend);
  ASSERT_TRUE(r->start("de-DE", {}));
  auto module = backend->module();
  module->ignoresStop = true;
  for (int i = 0; i < 2000 && module->resultAsks == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_GT(module->resultAsks, 0);  // the loop waits inside the module
  r->cancel();
  EXPECT_EQ(murvel::WorkerThreads::shared().joinAll(50ms), 1u);
  module->release();
  EXPECT_EQ(murvel::WorkerThreads::shared().joinAll(5s), 0u);
  r.reset();
  EXPECT_EQ(murvel::WorkerThreads::shared().running(), 0u);
}

}  // namespace
}  // namespace quorvin
