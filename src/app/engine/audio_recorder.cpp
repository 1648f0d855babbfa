#include "app/engine/audio_recorder.h"

#include "app/engine/audio_device_manager.h"
#include "app/services/service_error.h"
#include "core/log.h"
#include "platform/audio/pulse_microphone.h"

namespace murvel {

namespace {

// The microphone through PulseAudio. The preferred device is used when it is listed;
// otherwise the default source, unless that is the monitor of an output (PulseAudio makes
// a monitor the default when there is no microphone), then the first microphone.
class PulseInput : public AudioRecorder::Input {
public:
  Result open(const std::optional<std::string>& preferredDeviceUID, AudioRecorder::BufferFn onBuffer,
              std::string* error) override {
    std::string reason;
    auto client = pulse::PulseClient::shared(&reason);
    if (!client) {
      if (error) *error = reason;
      return Result::noMicrophone;
    }
    auto sources = client->sources();
    auto info = client->serverInfo();
    if (!sources || !info) return Result::noMicrophone;
    const auto devices = audio::inputDevicesFrom(*sources);
    if (devices.empty()) return Result::noMicrophone;

    std::string source;
    for (const auto& d : devices) {
      if (preferredDeviceUID && d.uid == *preferredDeviceUID) source = d.uid;
    }
    if (source.empty()) {
      for (const auto& s : *sources) {
        if (s.name == info->defaultSourceName && !s.isMonitor) source = s.name;
      }
    }
    if (source.empty()) source = devices.front().uid;

    microphone_ = std::make_unique<pulse::PulseMicrophone>(client);
    if (!microphone_->open(source, std::move(onBuffer), error)) {
      microphone_.reset();
      return Result::failed;
    }
    return Result::ok;
  }

  std::vector<float> close() override {
    if (!microphone_) return {};
    auto rest = microphone_->close();
    microphone_.reset();
    return rest;
  }

private:
  std::unique_ptr<pulse::PulseMicrophone> microphone_;
};

}  // namespace

AudioRecorder::AudioRecorder()
    : AudioRecorder(std::make_unique<PulseInput>(), [] { return std::chrono::steady_clock::now(); }) {}

AudioRecorder::AudioRecorder(std::unique_ptr<Input> input, Clock clock)
    : input_(std::move(input)), clock_(std::move(clock)) {}

AudioRecorder::~AudioRecorder() { input_->close(); }

void AudioRecorder::setOnSpectrumUpdate(SpectrumFn fn) {
  std::lock_guard g(mutex_);
  onSpectrumUpdate_ = fn ? std::make_shared<const SpectrumFn>(std::move(fn)) : nullptr;
}

void AudioRecorder::start(const std::optional<std::string>& preferredDeviceUID) {
  stop();
  {
    std::lock_guard g(mutex_);
    state_.isRecording = true;
    state_.samples = {};
    state_.samples.reserve(kReservedSamples);
    state_.startedAt = clock_();
    state_.meter.resetForStart();
  }
  std::string error;
  const auto result = input_->open(preferredDeviceUID, [this](std::span<const float> c) { processBuffer(c); }, &error);
  if (result == Input::Result::ok) return;
  // A start that failed leaves nothing marked as recording.
  {
    std::lock_guard g(mutex_);
    state_.isRecording = false;
    state_.startedAt.reset();
  }
  // The sound server's reason is technical and English: it goes to the log, the user
  // gets a German text.
  LogFields fields;
  if (!error.empty()) fields.emplace_back("reason", error);
  logEvent("audio.recorder.start_failed", std::move(fields));
  if (result == Input::Result::noMicrophone) throw ServiceError("Murvel.Audio", 1, "Kein aktives Mikrofon verfügbar.");
  throw ServiceError("Murvel.Audio", 2, "Das Mikrofon konnte nicht geöffnet werden.");
}

AudioRecorder::StopResult AudioRecorder::stop() {
  std::vector<float> rest = input_->close();
  std::lock_guard g(mutex_);
  if (state_.isRecording) state_.samples.insert(state_.samples.end(), rest.begin(), rest.end());
  state_.isRecording = false;
  StopResult result;
  result.samples = std::move(state_.samples);
  state_.samples = {};
  result.duration = state_.startedAt
                        ? std::chrono::duration<double>(clock_() - *state_.startedAt).count()
                        : static_cast<double>(result.samples.size()) / 16000.0;
  result.peakLevel = state_.meter.peakLevel;
  state_.startedAt.reset();
  state_.meter.smoothedBars.fill(audio::kBarFloor);
  state_.meter.peakLevel = 0;
  return result;
}

std::vector<float> AudioRecorder::drainSamples() {
  std::lock_guard g(mutex_);
  if (!state_.isRecording || state_.samples.empty()) return {};
  std::vector<float> out = std::move(state_.samples);
  state_.samples = {};
  state_.samples.reserve(out.capacity());
  return out;
}

float AudioRecorder::currentNoiseFloorRMS() const {
  std::lock_guard g(mutex_);
  return state_.meter.noiseFloorRMS;
}

float AudioRecorder::currentNoiseFloorLevel() const { return audio::meterLevel(currentNoiseFloorRMS()); }

void AudioRecorder::processBuffer(std::span<const float> chunk) {
  if (chunk.empty()) return;
  const float rms = audio::chunkRms(chunk);
  const float level = audio::meterLevel(rms);
  const audio::Bands bands = audio::bandValues(chunk);
  audio::Bars bars;
  double elapsed = 0;
  std::shared_ptr<const SpectrumFn> callback;
  {
    std::lock_guard g(mutex_);
    if (!state_.isRecording) return;
    state_.samples.insert(state_.samples.end(), chunk.begin(), chunk.end());
    state_.meter.update(rms, level, bands);
    if (state_.startedAt) elapsed = std::chrono::duration<double>(clock_() - *state_.startedAt).count();
    bars = state_.meter.smoothedBars;
    callback = onSpectrumUpdate_;
  }
  if (callback) (*callback)(bars, level, elapsed);
}

}  // namespace murvel
