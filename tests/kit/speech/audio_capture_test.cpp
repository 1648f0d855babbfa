#include <chrono>
#include <future>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/fake_microphone_engine.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/speech/audio_capture.h"
#include "kit/speech/live_recognizer.h"
#include "kit/speech/pcm_chunk.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::FakeMicrophoneEngine;

struct Rig {
  std::shared_ptr<FakeMicrophoneEngine> engine = std::make_shared<FakeMicrophoneEngine>();
  int lost = 0;
  std::shared_ptr<AudioCapture> capture =
      AudioCapture::make(engine, [] { return std::make_shared<FakeMicrophoneEngine>(); }, [this] { ++lost; });
};

// Numbered samples, so a test can see exactly which ones came through.
void pushCounting(FakeMicrophoneEngine& e, uint32_t total, float& next) {
  while (total > 0) {
    const uint32_t n = std::min<uint32_t>(total, 1024);
    e.push(n, [&](uint32_t, uint32_t i) { return next + static_cast<float>(i); });
    next += static_cast<float>(n);
    total -= n;
  }
}

TEST(AudioCaptureTest, StartWhileArmedPutsTheNewestPreRollAtTheHead) {
  struct Case {
    uint32_t armedSamples;
    size_t head;
  } cases[] = {{5600 + 3000, 4800}, {1600, 1600}};
  for (const auto& c : cases) {
    Rig rig;
    // Short recordings pass the gate unchanged, so the samples can be read as numbers.
    std::vector<float> got;
    rig.capture->arm();
    float next = 1;
    pushCounting(*rig.engine, c.armedSamples, next);
    rig.capture->start();
    EXPECT_EQ(rig.engine->starts, 1);  // not restarted
    pushCounting(*rig.engine, 100, next);
    got = rig.capture->stop();
    ASSERT_EQ(got.size(), c.head + 100);
    EXPECT_FLOAT_EQ(got.front(), static_cast<float>(c.armedSamples - c.head + 1));
    EXPECT_FLOAT_EQ(got[c.head - 1], static_cast<float>(c.armedSamples));
    EXPECT_TRUE(rig.engine->isRunning());  // still armed
    rig.capture->disarm();
    EXPECT_FALSE(rig.engine->isRunning());
  }
}

TEST(AudioCaptureTest, RecordsTheFirstChannelResampledAndReportsLevels) {
  Rig rig;
  rig.engine->format = AudioFormat::float32(48000, 2);
  std::vector<float> levels;
  int buffers = 0;
  rig.capture->setOnLevel([&](float l) { levels.push_back(l); });
  rig.capture->setOnBuffer([&](const PcmBufferPtr&) { ++buffers; });
  EXPECT_TRUE(rig.capture->stop().empty());  // stop without start
  rig.capture->start();
  // Channel 0 silent, channel 1 full scale: only channel 0 may reach the samples.
  for (int k = 0; k < 12; ++k) rig.engine->push(1024, [](uint32_t c, uint32_t) { return c == 0 ? 0.0f : 1.0f; });
  const double seconds = rig.capture->duration();
  auto samples = rig.capture->stop();
  EXPECT_EQ(buffers, 12);
  ASSERT_EQ(levels.size(), 12u);
  EXPECT_EQ(levels[0], 0.0f);
  EXPECT_NEAR(seconds, 12 * 1024 / 48000.0, 0.04);  // the resampler holds back its filter delay
  ASSERT_FALSE(samples.empty());  // under half a second: the gate leaves it alone
  for (float s : samples) ASSERT_NEAR(s, 0.0f, 1e-6);
}

TEST(AudioCaptureTest, LevelMapsMinusFiftyToZeroDecibelsOntoZeroToOne) {
  auto buffer = [](float v) {
    auto b = std::make_shared<PcmBuffer>(AudioFormat::float32(16000, 1), 100);
    for (int i = 0; i < 100; ++i) b->floatChannel(0)[i] = v;
    b->setFrameLength(100);
    return b;
  };
  EXPECT_FLOAT_EQ(AudioLevel::rms(*buffer(1.0f)), 1.0f);
  EXPECT_FLOAT_EQ(AudioLevel::rms(*buffer(0.0f)), 0.0f);
  EXPECT_FLOAT_EQ(AudioLevel::rms(*buffer(0.000001f)), 0.0f);
  EXPECT_NEAR(AudioLevel::rms(*buffer(0.1f)), 0.6f, 1e-5);
  EXPECT_FLOAT_EQ(AudioLevel::rms(PcmBuffer(AudioFormat::int16(16000, 1), 10)), 0.0f);
}

TEST(AudioCaptureTest, RestartsAfterADeviceChangeOnlyWhileCapturing) {
  Rig rig;
  rig.engine->changeConfiguration();  // idle: nothing to do
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rig.engine->starts, 0);
  rig.capture->start();
  float next = 1;
  pushCounting(*rig.engine, 1000, next);
  rig.engine->changeConfiguration();
  for (int i = 0; i < 200 && rig.engine->starts < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(rig.engine->starts, 2);
  pushCounting(*rig.engine, 1000, next);
  EXPECT_EQ(rig.capture->stop().size(), 2000u);  // the recording went on into the same samples

  // A failed restart stops the input and tells the owner.
  rig.capture->start();
  rig.engine->format = {};
  rig.engine->changeConfiguration();
  for (int i = 0; i < 200 && rig.lost == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(rig.lost, 1);
  EXPECT_FALSE(rig.engine->hasTap());
  EXPECT_THROW(rig.capture->start(), SystemSpeechFailure);
}

TEST(AudioCaptureTest, DisarmDuringARecordingKeepsItRunning) {
  Rig rig;
  rig.capture->arm();
  rig.capture->start();
  rig.capture->disarm();
  EXPECT_TRUE(rig.engine->isRunning());
  const auto lines = Diagnostics::recentEvents(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Tastatur-Sitzung vorbei, das Diktat der App behält das Mikrofon"), std::string::npos);
  rig.capture->stop();
  EXPECT_FALSE(rig.engine->isRunning());
}

TEST(AudioCaptureTest, ReportsOnlyMainThreadWaitsOverOneHundredMilliseconds) {
  struct Case {
    uint64_t waitedNs;
    bool main;
    std::optional<uint64_t> reported;
  } cases[] = {{150'000'000, true, 150}, {150'000'000, false, std::nullopt}, {100'000'000, true, std::nullopt}};
  for (const auto& c : cases) {
    Rig rig;
    std::atomic<int> reads{0};
    std::optional<uint64_t> reported;
    std::optional<AudioCapture::EngineCall> reportedCall, contended;
    rig.capture->setMonotonicNanoseconds([&] { return reads++ == 0 ? uint64_t{0} : c.waitedNs; });
    rig.capture->setIsMainThread([&] { return c.main; });
    rig.capture->setReportMainWait([&](AudioCapture::EngineCall k, uint64_t ms) {
      reportedCall = k;
      reported = ms;
    });
    // arm() holds the engine lock while the engine starts; the start below finds it taken.
    std::promise<void> entered, release;
    auto go = release.get_future().share();
    rig.engine->onStart = [&, go] {
      entered.set_value();
      go.wait();
    };
    rig.capture->setOnEngineLockContended([&](AudioCapture::EngineCall k) {
      contended = k;
      release.set_value();
    });
    std::thread holder([&] { rig.capture->arm(); });
    entered.get_future().wait();
    rig.capture->start();
    holder.join();
    EXPECT_EQ(contended, AudioCapture::EngineCall::start);
    EXPECT_EQ(reported, c.reported);
    if (c.reported) {
      EXPECT_EQ(reportedCall, AudioCapture::EngineCall::start);
    }
  }
  std::string line;
  {
    Rig rig;
    std::atomic<int> reads{0};
    rig.capture->setMonotonicNanoseconds([&] { return reads++ == 0 ? uint64_t{0} : uint64_t{150'000'000}; });
    rig.capture->setIsMainThread([] { return true; });
    std::promise<void> entered, release;
    auto go = release.get_future().share();
    rig.engine->onStart = [&, go] {
      entered.set_value();
      go.wait();
    };
    rig.capture->setOnEngineLockContended([&](AudioCapture::EngineCall) { release.set_value(); });
    std::thread holder([&] { rig.capture->arm(); });
    entered.get_future().wait();
    rig.capture->start();
    holder.join();
    line = Diagnostics::recentEvents(1).at(0);
  }
  EXPECT_NE(line.find("Main wartete 150 ms auf das Mikrofon (start)"), std::string::npos) << line;
}

TEST(NearFieldVoiceGateTest, KeepsCloseSpeechAndRejectsFarOrShortSound) {
  constexpr int rate = 16000;
  auto frames = [](std::vector<float> perFrame) {
    std::vector<float> s;
    for (float v : perFrame) s.insert(s.end(), 400, v);
    return s;
  };
  // Under half a second: unchanged, even silent.
  EXPECT_EQ(AudioCapture::applyNearFieldVoiceGate(std::vector<float>(7999, 0.0f), rate).size(), 7999u);
  EXPECT_TRUE(AudioCapture::applyNearFieldVoiceGate({}, rate).empty());
  // Seconds of silence, or speech in only four frames: nothing.
  EXPECT_TRUE(AudioCapture::applyNearFieldVoiceGate(std::vector<float>(48000, 0.0f), rate).empty());
  std::vector<float> four(100, 0.001f);
  for (int j = 40; j < 44; ++j) four[j] = 0.5f;
  EXPECT_TRUE(AudioCapture::applyNearFieldVoiceGate(frames(four), rate).empty());

  struct Floor {
    float floor, peak;
    bool speech;
  } floors[] = {{0.05f, 0.05f, false}, {0.05f, 0.0529f, true}, {0.01f, 0.0164f, false}, {0.01f, 0.0166f, true},
                {0.003f, 0.0149f, false}, {0.003f, 0.0151f, true}};
  for (const auto& f : floors) {
    std::vector<float> v(100, f.floor);
    for (int j = 0; j < 10; ++j) v[j * 10] = f.peak;  // 10 % peaks sit at the 92nd percentile
    EXPECT_EQ(!AudioCapture::applyNearFieldVoiceGate(frames(v), rate).empty(), f.speech) << f.floor << " " << f.peak;
  }

  // Loud frames 40..49 (enough to reach the 92nd percentile): frames 35..62 kept, the rest
  // damped to 0.02 with a linear ramp across the later frame of each border.
  std::vector<float> v(100, 0.001f);
  for (int j = 40; j < 50; ++j) v[j] = 0.5f;
  const auto out = AudioCapture::applyNearFieldVoiceGate(frames(v), rate);
  ASSERT_EQ(out.size(), 40000u);
  EXPECT_FLOAT_EQ(out[10 * 400], 0.001f * 0.02f);
  EXPECT_FLOAT_EQ(out[36 * 400], 0.001f);
  EXPECT_FLOAT_EQ(out[45 * 400], 0.5f);
  EXPECT_FLOAT_EQ(out[62 * 400 + 200], 0.001f);
  EXPECT_FLOAT_EQ(out[70 * 400], 0.001f * 0.02f);
  EXPECT_NEAR(out[35 * 400 + 200], 0.001f * (0.02f + 0.98f * 0.5f), 1e-9);  // ramp up across frame 35
  EXPECT_NEAR(out[63 * 400 + 200], 0.001f * (1.0f - 0.98f * 0.5f), 1e-9);   // ramp down across frame 63

  // A loud first frame keeps frames 0..13; a loud last frame keeps the five before it.
  std::vector<float> edge(100, 0.001f);
  edge[0] = edge[99] = 0.5f;
  for (int j = 60; j < 68; ++j) edge[j] = 0.5f;
  const auto e = AudioCapture::applyNearFieldVoiceGate(frames(edge), rate);
  ASSERT_EQ(e.size(), 40000u);
  EXPECT_FLOAT_EQ(e[13 * 400 + 200], 0.001f);
  EXPECT_FLOAT_EQ(e[15 * 400 + 200], 0.001f * 0.02f);
  EXPECT_FLOAT_EQ(e[93 * 400 + 200], 0.001f * 0.02f);
  EXPECT_FLOAT_EQ(e[94 * 400], 0.001f * 0.02f);  // the ramp starts at the damped gain
  EXPECT_FLOAT_EQ(e[95 * 400 + 200], 0.001f);
}

TEST(CaptureOwnerTest, OnlyTheCurrentOwnerMayStopOnce) {
  CaptureOwner o;
  const auto a = murvel::Uuid::random(), b = murvel::Uuid::random();
  EXPECT_FALSE(o.mayStop(a));
  o.began(a);
  o.began(b);
  EXPECT_FALSE(o.mayStop(a));
  EXPECT_TRUE(o.mayStop(b));
  EXPECT_FALSE(o.mayStop(b));
  o.began(a);
  o.ended();
  EXPECT_FALSE(o.mayStop(a));
}

TEST(AudioSourceTest, OwnerOperationsDefaultToThePlainOnes) {
  Rig rig;
  AudioSource& source = *rig.capture;
  source.start(murvel::Uuid::random(), [] { return false; });
  EXPECT_EQ(rig.engine->starts, 0);
  source.start(murvel::Uuid::random(), [] { return true; });
  float next = 1;
  pushCounting(*rig.engine, 10, next);
  EXPECT_EQ(source.stop(murvel::Uuid::random()).size(), 10u);
}

TEST(PcmChunkTest, DecodesLittleEndianSixteenBitSamples) {
  auto d = PCMChunk::decode("AID/fw==");  // 00 80 FF 7F
  ASSERT_TRUE(d);
  EXPECT_EQ(d->samples, (std::vector<float>{-1.0f, 0.999969482421875f}));
  EXPECT_EQ(d->buffer->int16Data()[0], -32768);
  EXPECT_EQ(d->buffer->frameLength(), 2u);
  auto odd = PCMChunk::decode("AQID");  // 3 bytes: one sample
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->samples.size(), 1u);
  for (const char* bad : {"", "AQ==", "not base64!", "AID/\nfw==", "AID/fw="})
    EXPECT_FALSE(PCMChunk::decode(bad)) << bad;
  EXPECT_EQ(PCMChunk::format(), AudioFormat::int16(16000, 1));
}

TEST(MicrophonePermissionTest, UndeterminedWithoutAProbe) {
  EXPECT_EQ(MicrophonePermission::status(), MicrophonePermission::Status::undetermined);
  EXPECT_FALSE(MicrophonePermission::request());
  MicrophonePermission::installProbe([] { return MicrophonePermission::Status::granted; });
  EXPECT_TRUE(MicrophonePermission::request());
  MicrophonePermission::installProbe({});
}

}  // namespace
}  // namespace quorvin
