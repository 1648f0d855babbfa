/*
 * Tests the microphone recorder and the system audio capture without a sound server. Fakes stand
 * in for the devices and hand over the callback they were opened with, so a test pushes buffers in
 * by hand and checks what draining and stopping return. The recorder's clock is a plain variable
 * that the tests advance, which makes durations exact.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/engine/audio_recorder.h"
#include "app/engine/system_audio_capture.h"
#include "app/services/service_error.h"
#include "core/log.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;

// Scripted microphone: `result` decides how open ends, `rest` is what close hands back, and the
// counters and `device` record how the recorder used it.
struct FakeInput : AudioRecorder::Input {
  Result result = Result::ok;
  std::optional<std::string> device;
  AudioRecorder::BufferFn onBuffer;
  std::vector<float> rest;
  int opens = 0, closes = 0;
  Result open(const std::optional<std::string>& uid, AudioRecorder::BufferFn fn, std::string* error) override {
    ++opens;
    device = uid;
    if (result != Result::ok) {
      if (error) *error = "Device or resource busy";
      return result;
    }
    // Stored only on success, so after a failed open there is no callback to feed.
    onBuffer = std::move(fn);
    return result;
  }
  std::vector<float> close() override {
    ++closes;
    onBuffer = nullptr;
    // The exchange empties `rest`, so a second close returns nothing.
    return std::exchange(rest, {});
  }
};

// The recorder owns the fake; `input` is only a view of it, valid while the harness lives. `input`
// and `now` are declared before `recorder` because its initializer uses the one and its clock
// reads the other. The clock captures `this`, so a harness must stay where it was built.
struct RecorderHarness {
  FakeInput* input = new FakeInput();
  std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  AudioRecorder recorder{std::unique_ptr<AudioRecorder::Input>(input), [this] { return now; }};
  void feed(std::vector<float> chunk) {
    // Does nothing before a successful open or after a close, when the fake has no callback.
    if (input->onBuffer) input->onBuffer(chunk);
  }
};

// Stopping or draining an idle recorder is allowed and gives empty results, with the noise floor
// at its starting value.
TEST(AudioRecorder, StopAndDrainWithoutARecording) {
  RecorderHarness h;
  const auto r = h.recorder.stop();
  EXPECT_TRUE(r.samples.empty());
  EXPECT_EQ(r.duration, 0);
  EXPECT_EQ(r.peakLevel, 0);
  EXPECT_TRUE(h.recorder.drainSamples().empty());
  EXPECT_FLOAT_EQ(h.recorder.currentNoiseFloorRMS(), 0.008f);
}

TEST(AudioRecorder, RecordsDrainsAndStops) {
  RecorderHarness h;
  h.recorder.start(std::string("ci_pipe"));
  EXPECT_EQ(h.input->device, std::optional<std::string>("ci_pipe"));
  h.feed(std::vector<float>(341, 0.1f));
  EXPECT_EQ(h.recorder.drainSamples().size(), 341u);
  // Draining hands each sample out once.
  EXPECT_TRUE(h.recorder.drainSamples().empty());
  h.feed(std::vector<float>(341, 0.2f));
  h.input->rest = std::vector<float>(100, 0.0f);  // frames short of a whole buffer
  h.now += 2500ms;
  const auto r = h.recorder.stop();
  // 341 samples from the second buffer plus the 100 left in the input; the first 341 were already
  // drained and don't come back.
  EXPECT_EQ(r.samples.size(), 441u);
  EXPECT_DOUBLE_EQ(r.duration, 2.5);
  EXPECT_FLOAT_EQ(r.peakLevel, audio::meterLevel(0.2f));
  EXPECT_TRUE(h.recorder.drainSamples().empty());
}

TEST(AudioRecorder, SilenceLowersTheFloorAndLoudInputNeverRaisesIt) {
  RecorderHarness h;
  h.recorder.start(std::nullopt);
  h.feed(std::vector<float>(341, 0.0f));
  // One silent buffer takes the floor from 0.008 to 0.00624.
  EXPECT_FLOAT_EQ(h.recorder.currentNoiseFloorRMS(), 0.78f * 0.008f);
  const float floor = h.recorder.currentNoiseFloorRMS();
  h.feed(std::vector<float>(341, 0.5f));
  EXPECT_FLOAT_EQ(h.recorder.currentNoiseFloorRMS(), floor);
  EXPECT_FLOAT_EQ(h.recorder.currentNoiseFloorLevel(), audio::meterLevel(floor));
}

TEST(AudioRecorder, ASecondStartDropsTheFirstRecording) {
  RecorderHarness h;
  h.recorder.start(std::nullopt);
  h.feed(std::vector<float>(341, 0.0f));
  // No stop in between: the new start itself must discard the 341 samples and put the lowered
  // floor back to 0.008.
  h.recorder.start(std::nullopt);
  EXPECT_FLOAT_EQ(h.recorder.currentNoiseFloorRMS(), 0.008f);
  EXPECT_TRUE(h.recorder.drainSamples().empty());
  EXPECT_EQ(h.input->opens, 2);
}

TEST(AudioRecorder, SpectrumCallbackRunsOutsideTheLockAndNotAfterStop) {
  RecorderHarness h;
  int calls = 0;
  double lastElapsed = -1;
  h.recorder.setOnSpectrumUpdate([&](const audio::Bars& bars, float level, double elapsed) {
    ++calls;
    lastElapsed = elapsed;
    // Reading the recorder here would deadlock if the lock were still held.
    EXPECT_GT(h.recorder.currentNoiseFloorRMS(), 0.0f);
    EXPECT_GE(bars[13], audio::kBarFloor);
    EXPECT_GT(level, 0.0f);
  });
  h.recorder.start(std::nullopt);
  h.now += 1500ms;
  h.feed(std::vector<float>(341, 0.3f));
  EXPECT_EQ(calls, 1);
  EXPECT_DOUBLE_EQ(lastElapsed, 1.5);
  // Stopping closes the fake and clears its callback, so the late buffer below goes straight to
  // processBuffer to show that the recorder itself refuses it.
  h.recorder.stop();
  // A buffer that arrives after the stop changes nothing and calls nobody.
  h.recorder.processBuffer(std::vector<float>(341, 0.3f));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(h.recorder.stop().samples.empty());
}

TEST(AudioRecorder, FailedStartsThrowAGermanTextAndLeaveNothingRecording) {
  struct Case {
    AudioRecorder::Input::Result result;
    int code;
    const char* text;
  } cases[] = {
      {AudioRecorder::Input::Result::noMicrophone, 1, "Kein aktives Mikrofon verfügbar."},
      {AudioRecorder::Input::Result::failed, 2, "Das Mikrofon konnte nicht geöffnet werden."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::pair<std::string, LogFields>> logged;
    // The sink holds a reference to `logged`, so it has to be removed before this round of the
    // loop ends.
    setLogSink([&](std::string_view event, const LogFields& fields) { logged.emplace_back(event, fields); });
    RecorderHarness h;
    h.input->result = c.result;
    try {
      h.recorder.start(std::nullopt);
      // Reached only if start returns instead of throwing.
      ADD_FAILURE() << "no error";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.domain(), "Murvel.Audio");
      EXPECT_EQ(e.code(), c.code);
      // The sound server's English reason is for the technical log only.
      EXPECT_STREQ(e.what(), c.text);
    }
    setLogSink({});
    EXPECT_EQ(logged, (std::vector<std::pair<std::string, LogFields>>{
                          {"audio.recorder.start_failed", {{"reason", "Device or resource busy"}}}}));
    // Feeding through the harness would prove nothing here, as the fake never stored a callback.
    h.recorder.processBuffer(std::vector<float>(341, 0.3f));
    EXPECT_TRUE(h.recorder.stop().samples.empty());
  }
}

// Counterpart of FakeInput for system audio; its open reports failure only by returning false.
struct FakeSource : SystemAudioCapture::Source {
  bool works = true;
  SystemAudioCapture::BufferFn onBuffer;
  bool open(SystemAudioCapture::BufferFn fn) override {
    if (works) onBuffer = std::move(fn);
    return works;
  }
  void close() override { onBuffer = nullptr; }
};

// Raw bytes of interleaved two-channel float audio with the same value in every sample: 1024
// frames make 2048 floats, or 8192 bytes.
std::vector<std::byte> stereo48k(size_t frames, float value) {
  std::vector<float> v(frames * 2, value);
  std::vector<std::byte> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

TEST(SystemAudioCapture, CollectsConvertedBuffersUntilStop) {
  auto* source = new FakeSource();
  // The capture takes ownership, and the raw pointer stays usable for feeding as long as the
  // capture exists.
  SystemAudioCapture capture{std::unique_ptr<SystemAudioCapture::Source>(source)};
  ASSERT_TRUE(capture.start());
  const audio::StreamFormat format{48000, true, false, 2, 32};
  const auto bytes = stereo48k(1024, 0.25f);
  source->onBuffer(format, bytes, 1024);
  const auto drained = capture.drainSamples();
  // 1024 frames at 48 kHz come out as a third as many samples, 341.3 rounded down. Both channels
  // hold 0.25, so the converted value is 0.25 too.
  ASSERT_EQ(drained.size(), 341u);
  EXPECT_FLOAT_EQ(drained[0], 0.25f);
  source->onBuffer(format, bytes, 1024);
  // Only the second buffer is left for stop, since the first was drained.
  EXPECT_EQ(capture.stop().size(), 341u);
  capture.processBuffer(format, bytes, 1024);  // after the stop: dropped
  EXPECT_TRUE(capture.drainSamples().empty());
  EXPECT_TRUE(capture.stop().empty());
}

TEST(SystemAudioCapture, AFailedStartGivesFalseAndNoSamples) {
  auto* source = new FakeSource();
  source->works = false;
  SystemAudioCapture capture{std::unique_ptr<SystemAudioCapture::Source>(source)};
  EXPECT_FALSE(capture.start());
  // Called directly because the fake kept no callback; without a successful start the buffer must
  // be dropped.
  capture.processBuffer({16000, true, false, 1, 32}, stereo48k(10, 0.5f), 10);
  EXPECT_TRUE(capture.drainSamples().empty());
}

}  // namespace
}  // namespace murvel
