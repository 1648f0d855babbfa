// The audio services against the private PulseAudio of scripts/test-env.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/engine/audio_device_manager.h"
#include "app/engine/audio_recorder.h"
#include "app/engine/system_audio_capture.h"
#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_streams.h"
#include "platform/audio/tone.h"
#include "base/text.h"
#include <cstring>
#include <iterator>

namespace murvel {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<pulse::PulseClient> serverOrSkip() {
  std::string reason;
  auto client = pulse::PulseClient::shared(&reason);
  return client;
}

#define REQUIRE_PULSE()                                                      \
  auto client = serverOrSkip();                                              \
  if (!client) GTEST_SKIP() << "no PulseAudio server (run in scripts/test-env)"

// German speech from espeak-ng as 16 kHz s16 mono.
std::vector<int16_t> speech(const std::string& dir) {
  const std::string wav = dir + "/speech.wav", raw = dir + "/speech.raw";
  const std::string cmd = "espeak-ng -v de -w " + wav + " 'Hallo Welt, dies ist ein Test.' && sox " + wav +
                          " -t raw -r 16000 -e signed -b 16 -c 1 " + raw;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

// Best normalised correlation of `reference` inside `captured` over all lags.
double bestCorrelation(const std::vector<float>& reference, const std::vector<float>& captured) {
  double best = 0;
  const size_t n = reference.size();
  if (captured.size() < n / 2) return 0;
  const long maxLag = static_cast<long>(captured.size()) - static_cast<long>(n / 2);
  for (long lag = -long(n / 4); lag <= maxLag; lag += 1) {
    double dot = 0, capEnergy = 0, refEnergy = 0;
    for (size_t i = 0; i < n; i += 4) {  // every fourth sample is plenty for a match score
      const long j = lag + long(i);
      if (j < 0 || j >= long(captured.size())) continue;
      dot += double(reference[i]) * captured[j];
      capEnergy += double(captured[j]) * captured[j];
      refEnergy += double(reference[i]) * reference[i];
    }
    if (capEnergy > 0 && refEnergy > 0) best = std::max(best, dot / std::sqrt(refEnergy * capEnergy));
    if (best > 0.9999) break;
  }
  return best;
}

TEST(DesktopAudio, RecordsTheFedMicrophoneSampleForSample) {
  REQUIRE_PULSE();
  const char* fifo = std::getenv("MURVEL_TEST_MIC_FIFO");
  ASSERT_NE(fifo, nullptr);
  char dirTemplate[] = "/tmp/murvel-audio-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const auto pcm = speech(dir);
  ASSERT_GT(pcm.size(), 16000u);

  AudioRecorder recorder;
  std::atomic<int> meterCalls{0};
  std::atomic<bool> barsInRange{true};
  const auto mainThread = std::this_thread::get_id();
  std::atomic<bool> offMainThread{true};
  recorder.setOnSpectrumUpdate([&](const audio::Bars& bars, float level, double) {
    ++meterCalls;
    if (std::this_thread::get_id() == mainThread) offMainThread = false;
    for (float b : bars) {
      if (b < audio::kBarFloor - 1e-6f || b > 1.0f) barsInRange = false;
    }
    if (level < 0 || level > 1) barsInRange = false;
  });
  recorder.start(std::string("ci_pipe"));

  // The pipe source delivers only what is written: the speech, then a second of silence.
  std::thread writer([&] {
    int fd = ::open(fifo, O_WRONLY);
    if (fd < 0) return;
    std::vector<int16_t> all = pcm;
    all.resize(pcm.size() + 16000, 0);
    const char* p = reinterpret_cast<const char*>(all.data());
    size_t left = all.size() * 2;
    while (left > 0) {
      const ssize_t w = ::write(fd, p, left);
      if (w <= 0) break;
      p += w;
      left -= static_cast<size_t>(w);
    }
    ::close(fd);
  });
  std::vector<float> captured;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (captured.size() < pcm.size() + 12000 && std::chrono::steady_clock::now() < deadline) {
    auto chunk = recorder.drainSamples();
    captured.insert(captured.end(), chunk.begin(), chunk.end());
    std::this_thread::sleep_for(20ms);
  }
  writer.join();
  auto rest = recorder.stop();
  captured.insert(captured.end(), rest.samples.begin(), rest.samples.end());
  EXPECT_GT(rest.duration, 0);
  EXPECT_GT(rest.peakLevel, 0.1f);
  EXPECT_GT(meterCalls.load(), 10);
  EXPECT_TRUE(barsInRange);
  EXPECT_TRUE(offMainThread);

  std::vector<float> reference(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) reference[i] = pcm[i] / 32768.0f;
  ASSERT_GE(captured.size(), pcm.size());
  EXPECT_GT(bestCorrelation(reference, captured), 0.999);
  // The voice gate finds near-field speech in it.
  EXPECT_TRUE(AudioRecorder::applyNearFieldVoiceGate(captured, recorder.currentNoiseFloorRMS(), 16000)
                  .hasNearFieldSpeech);
  std::system(("rm -rf " + dir).c_str());
}

TEST(DesktopAudio, UnknownDeviceRecordsTheDefaultInput) {
  REQUIRE_PULSE();
  AudioRecorder recorder;
  EXPECT_NO_THROW(recorder.start(std::string("no-such-microphone")));
  const auto r = recorder.stop();
  EXPECT_EQ(r.peakLevel, 0);  // nothing spoke into ci_mic
}

TEST(DesktopAudio, ListsMicrophonesButNoMonitors) {
  REQUIRE_PULSE();
  const auto devices = AudioDeviceManager::availableInputDevices();
  std::vector<std::string> uids;
  for (const auto& d : devices) uids.push_back(d.uid);
  EXPECT_NE(std::find(uids.begin(), uids.end(), "ci_mic"), uids.end());
  EXPECT_NE(std::find(uids.begin(), uids.end(), "ci_pipe"), uids.end());
  for (const auto& d : devices) EXPECT_EQ(d.uid.find(".monitor"), std::string::npos) << d.uid;
  for (size_t i = 1; i < devices.size(); ++i) EXPECT_LE(text::folded(devices[i - 1].name), text::folded(devices[i].name));
  EXPECT_TRUE(AudioDeviceManager::deviceID("ci_pipe").has_value());
  EXPECT_FALSE(AudioDeviceManager::deviceID("unplugged-mic").has_value());
}

TEST(DesktopAudio, MutesAndUnmutesExactlyWhatItMuted) {
  REQUIRE_PULSE();
  const auto muted = AudioDeviceManager::muteOutputIfNeeded();
  ASSERT_EQ(muted, std::optional<std::string>("ci_speakers"));
  EXPECT_EQ(client->sinkMute("ci_speakers"), std::optional<bool>(true));
  EXPECT_FALSE(AudioDeviceManager::muteOutputIfNeeded().has_value()) << "already muted";
  AudioDeviceManager::unmuteOutput(*muted);
  EXPECT_EQ(client->sinkMute("ci_speakers"), std::optional<bool>(false));

  // The user's own mute is left alone and survives.
  ASSERT_TRUE(client->setSinkMute("ci_speakers", true));
  EXPECT_FALSE(AudioDeviceManager::muteOutputIfNeeded().has_value());
  EXPECT_EQ(client->sinkMute("ci_speakers"), std::optional<bool>(true));
  ASSERT_TRUE(client->setSinkMute("ci_speakers", false));
  AudioDeviceManager::unmuteOutput("sink-that-is-gone");  // harmless
}

TEST(DesktopAudio, CapturesTheOutputMonitorWhileAToneplays) {
  REQUIRE_PULSE();
  SystemAudioCapture capture;
  ASSERT_TRUE(capture.start());
  pulse::CuePlayback playback(client);
  const auto tone = audio::synthesizeTone(440, 440, 1.5, 0.5f);
  ASSERT_TRUE(playback.play(tone, audio::kCueSampleRate));

  std::vector<float> captured;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto loudSamples = [&] {
    size_t n = 0;
    for (float x : captured) n += std::fabs(x) > 0.05f;
    return n;
  };
  while (loudSamples() < 8000 && std::chrono::steady_clock::now() < deadline) {
    auto chunk = capture.drainSamples();
    captured.insert(captured.end(), chunk.begin(), chunk.end());
    std::this_thread::sleep_for(20ms);
  }
  auto rest = capture.stop();
  captured.insert(captured.end(), rest.begin(), rest.end());
  ASSERT_GE(loudSamples(), 8000u);
  // The pitch survives the trip: count zero crossings in the loudest second.
  size_t first = 0;
  while (first < captured.size() && std::fabs(captured[first]) < 0.05f) ++first;
  const size_t begin = first + 4000, end = std::min(captured.size(), begin + 8000);
  ASSERT_GT(end, begin + 4000);
  size_t crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) crossings += (captured[i - 1] < 0) != (captured[i] < 0);
  const double hz = crossings / 2.0 / (double(end - begin) / 16000.0);
  EXPECT_NEAR(hz, 440, 25);
  EXPECT_TRUE(capture.drainSamples().empty()) << "nothing after stop";
}

}  // namespace
}  // namespace murvel
