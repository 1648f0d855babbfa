// The kit's microphone capture on the PulseAudio engine, against the private server of
// scripts/test-env: speech fed through the pipe source, a tone on the stereo speakers'
// monitor, and a change of the default input while recording.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "kit/core/foundation/diagnostics.h"
#include "kit/speech/audio_capture.h"
#include "platform/audio/pulse_microphone_engine.h"
#include "platform/audio/pulse_streams.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;
using quorvin::AudioCapture;

#define REQUIRE_PULSE()                                                        \
  if (!pulse::PulseClient::shared()) GTEST_SKIP() << "no PulseAudio server (run in scripts/test-env)"

std::vector<int16_t> germanSpeech() {
  char dirTemplate[] = "/tmp/murvel-kit-mic-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const std::string wav = dir + "/speech.wav", raw = dir + "/speech.raw";
  const std::string cmd = "espeak-ng -v de -w " + wav + " 'Hallo, das ist ein kurzer Test der Spracherkennung.' && sox " +
                          wav + " -t raw -r 16000 -e signed -b 16 -c 1 " + raw;
  std::vector<int16_t> pcm;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pcm.resize(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  }
  std::filesystem::remove_all(dir);
  return pcm;
}

void writeToPipe(const std::vector<int16_t>& pcm) {
  const char* fifo = std::getenv("MURVEL_TEST_MIC_FIFO");
  if (!fifo) return;
  int fd = ::open(fifo, O_WRONLY);
  if (fd < 0) return;
  const char* p = reinterpret_cast<const char*>(pcm.data());
  size_t left = pcm.size() * 2;
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w <= 0) break;
    p += w;
    left -= static_cast<size_t>(w);
  }
  ::close(fd);
}

double bestCorrelation(const std::vector<float>& reference, const std::vector<float>& captured) {
  double best = 0;
  const long n = static_cast<long>(reference.size());
  for (long lag = -n / 4; lag < static_cast<long>(captured.size()) - n / 2; lag += 1) {
    double dot = 0, a = 0, b = 0;
    for (long i = 0; i < n; i += 4) {
      const long j = lag + i;
      if (j < 0 || j >= static_cast<long>(captured.size())) continue;
      dot += double(reference[static_cast<size_t>(i)]) * captured[static_cast<size_t>(j)];
      a += double(reference[static_cast<size_t>(i)]) * reference[static_cast<size_t>(i)];
      b += double(captured[static_cast<size_t>(j)]) * captured[static_cast<size_t>(j)];
    }
    if (a > 0 && b > 0) best = std::max(best, dot / std::sqrt(a * b));
    if (best > 0.999) break;
  }
  return best;
}

TEST(KitMicrophone, RecordsSpokenGermanFromThePipeSourceThroughTheGate) {
  REQUIRE_PULSE();
  ASSERT_NE(std::getenv("MURVEL_TEST_MIC_FIFO"), nullptr);
  const auto pcm = germanSpeech();
  ASSERT_GT(pcm.size(), 16000u);
  auto engine = pulse::PulseMicrophoneEngine::make("ci_pipe");
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->inputFormat(), quorvin::AudioFormat::float32(16000, 1));
  auto capture = AudioCapture::make(engine, [] { return pulse::PulseMicrophoneEngine::make("ci_pipe"); }, [] {});
  std::atomic<int> levels{0};
  std::atomic<float> loudest{0};
  std::atomic<int> buffers{0};
  capture->setOnLevel([&](float l) {
    ++levels;
    if (l > loudest) loudest = l;
  });
  capture->setOnBuffer([&](const quorvin::PcmBufferPtr& b) {
    if (b->frameLength() == pulse::kEngineBufferFrames) ++buffers;
  });
  capture->start();
  std::vector<int16_t> fed(8000, 0);  // quiet lead-in
  fed.insert(fed.end(), pcm.begin(), pcm.end());
  fed.resize(fed.size() + 16000, 0);
  std::thread writer([&] { writeToPipe(fed); });
  writer.join();
  for (int i = 0; i < 300 && capture->duration() < fed.size() / 16000.0 - 0.1; ++i) std::this_thread::sleep_for(20ms);
  auto samples = capture->stop();
  EXPECT_FALSE(engine->isRunning());
  EXPECT_GT(levels.load(), 10);
  EXPECT_GT(loudest.load(), 0.5f);
  EXPECT_EQ(buffers.load(), levels.load());
  ASSERT_GE(samples.size(), pcm.size());  // near-field speech: the gate keeps the recording
  std::vector<float> reference(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) reference[i] = pcm[i] / 32768.0f;
  EXPECT_GT(bestCorrelation(reference, samples), 0.99);
}

TEST(KitMicrophone, TakesTheFirstChannelOfAStereoDeviceAtSixteenKilohertz) {
  REQUIRE_PULSE();
  auto engine = pulse::PulseMicrophoneEngine::make("ci_speakers.monitor");
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->inputFormat(), quorvin::AudioFormat::float32(48000, 2));
  auto capture = AudioCapture::make(engine, [] { return nullptr; }, [] {});
  std::atomic<float> loudest{0};
  capture->setOnLevel([&](float l) {
    if (l > loudest) loudest = l;
  });
  capture->start();
  pulse::CuePlayback cue(pulse::PulseClient::shared());
  std::vector<int16_t> tone(48000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * i / 48000.0));
  ASSERT_TRUE(cue.play(tone, 48000));
  // An idle null sink hands its monitor large blocks: wait for two seconds of audio.
  for (int i = 0; i < 400 && capture->duration() < 2.0; ++i) std::this_thread::sleep_for(20ms);
  const double seconds = capture->duration();
  auto samples = capture->stop();
  EXPECT_GE(seconds, 2.0);
  EXPECT_GT(loudest.load(), 0.5f);
  // The 440 Hz tone, resampled to 16 kHz: 880 zero crossings a second between its first and
  // last loud sample.
  size_t first = samples.size(), last = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > 0.2f) {
      first = std::min(first, i);
      last = i;
    }
  }
  ASSERT_LT(first, last);
  ASSERT_GT(last - first, 8000u);
  size_t crossings = 0;
  for (size_t i = first + 1; i <= last; ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  EXPECT_NEAR(static_cast<double>(crossings) / (static_cast<double>(last - first) / 16000.0), 880.0, 20.0);
}

TEST(KitMicrophone, ADefaultInputChangeRestartsTheRecording) {
  REQUIRE_PULSE();
  auto engine = pulse::PulseMicrophoneEngine::make();  // follows the default input
  ASSERT_TRUE(engine);
  auto capture = AudioCapture::make(engine, [] { return nullptr; }, [] {});
  capture->start();
  ASSERT_EQ(std::system("pactl set-default-source ci_pipe"), 0);
  bool restarted = false;
  for (int i = 0; i < 250 && !restarted; ++i) {
    for (const auto& l : quorvin::Diagnostics::recentEvents(5))
      if (l.find("Mikrofon gewechselt: Aufnahme läuft weiter") != std::string::npos) restarted = true;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(engine->isRunning());
  capture->stop();
  EXPECT_FALSE(engine->isRunning());
  // Restored only now: a change while idle restarts nothing.
  ASSERT_EQ(std::system("pactl set-default-source ci_mic"), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(engine->isRunning());
  EXPECT_EQ(pulse::microphonePermission(), quorvin::MicrophonePermission::Status::granted);
}

}  // namespace
}  // namespace murvel
