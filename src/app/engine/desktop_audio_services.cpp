/*
 * Forwards the audio calls of a recording to a recorder, a system audio capture and a cue player
 * held for this object's life, and to static functions of the device manager. Recorded samples
 * leave through a drain or with the stop result. Starting and stopping system audio runs on a
 * worker and is awaited, while draining it runs directly on the caller's thread.
 */
#include "app/engine/desktop_audio_services.h"

#include "app/engine/audio_device_manager.h"
#include "app/engine/audio_recorder.h"
#include "app/engine/sound_cue_player.h"
#include "app/engine/system_audio_capture.h"
#include "app/services/off_main_thread.h"

namespace murvel {

DesktopAudioServices::DesktopAudioServices()
    : recorder_(std::make_unique<AudioRecorder>()),
      systemAudio_(std::make_shared<SystemAudioCapture>()),
      cues_(std::make_unique<SoundCuePlayer>()) {}

// Defined here, where the held classes are complete: the header only forward-declares them, and
// unique_ptr needs the full type to delete its object.
DesktopAudioServices::~DesktopAudioServices() = default;

void DesktopAudioServices::startRecorder(const std::optional<std::string>& uid) { recorder_->start(uid); }

AudioServices::RecorderStop DesktopAudioServices::stopRecorder() {
  AudioRecorder::StopResult r = recorder_->stop();
  return {std::move(r.samples), r.duration, r.peakLevel};
}

std::vector<float> DesktopAudioServices::drainSamples() { return recorder_->drainSamples(); }
float DesktopAudioServices::noiseFloorRMS() const { return recorder_->currentNoiseFloorRMS(); }
float DesktopAudioServices::noiseFloorLevel() const { return recorder_->currentNoiseFloorLevel(); }

audio::VoiceGateResult DesktopAudioServices::applyVoiceGate(std::span<const float> samples, float floor) {
  return AudioRecorder::applyNearFieldVoiceGate(samples, floor, 16000);
}

void DesktopAudioServices::setSpectrumCallback(SpectrumFn fn) {
  recorder_->setOnSpectrumUpdate([fn = std::move(fn)](const audio::Bars& bars, float level, double elapsed) {
    // The bars are copied into a new vector, so the receiver gets data that does not depend on the
    // recorder's buffer.
    fn(std::vector<float>(bars.begin(), bars.end()), level, elapsed);
  });
}

QCoro::Task<bool> DesktopAudioServices::startSystemAudio() {
  auto capture = systemAudio_;
  auto future = startOffMainThread([capture] { return capture->start(); });
  auto outcome = co_await future;
  // An error on the worker counts as "not started"; the value is read only once an error is ruled
  // out.
  if (outcome.error) co_return false;
  co_return *outcome.value;
}

std::vector<float> DesktopAudioServices::drainSystemAudio() { return systemAudio_->drainSamples(); }

QCoro::Task<std::vector<float>> DesktopAudioServices::stopSystemAudio() {
  auto capture = systemAudio_;
  auto future = startOffMainThread([capture] { return capture->stop(); });
  auto outcome = co_await future;
  // After an error the caller gets an empty vector and cannot tell it from a capture without
  // samples.
  if (outcome.error) co_return std::vector<float>{};
  co_return std::move(*outcome.value);
}

std::vector<audio::AudioInputDevice> DesktopAudioServices::availableInputDevices() {
  return AudioDeviceManager::availableInputDevices();
}

std::optional<std::string> DesktopAudioServices::muteOutputIfNeeded() {
  return AudioDeviceManager::muteOutputIfNeeded();
}
void DesktopAudioServices::unmuteOutput(const std::string& sink) { AudioDeviceManager::unmuteOutput(sink); }

void DesktopAudioServices::playCue(Cue cue) {
  switch (cue) {
    case Cue::start: cues_->playStartCue(); break;
    case Cue::stop: cues_->playStopCue(); break;
    case Cue::cancel: cues_->playCancelCue(); break;
    case Cue::success: cues_->playSuccessCue(); break;
  }
}

}  // namespace murvel
