// The desktop's sound: the PulseAudio recorder, the system audio of meetings, the input
// devices, the output muted while recording and the sound cues. Each starts its
// connection on first use; without a sound server it answers as unavailable.
#pragma once

#include <memory>

#include "app/services/audio_services.h"

namespace murvel {

class AudioRecorder;
class SoundCuePlayer;
class SystemAudioCapture;

class DesktopAudioServices : public AudioServices {
public:
  DesktopAudioServices();
  ~DesktopAudioServices() override;

  void startRecorder(const std::optional<std::string>& preferredDeviceUID) override;
  RecorderStop stopRecorder() override;
  std::vector<float> drainSamples() override;
  float noiseFloorRMS() const override;
  float noiseFloorLevel() const override;
  audio::VoiceGateResult applyVoiceGate(std::span<const float> samples, float noiseFloorRMS) override;
  void setSpectrumCallback(SpectrumFn fn) override;
  QCoro::Task<bool> startSystemAudio() override;
  std::vector<float> drainSystemAudio() override;
  QCoro::Task<std::vector<float>> stopSystemAudio() override;
  std::vector<audio::AudioInputDevice> availableInputDevices() override;
  std::optional<std::string> muteOutputIfNeeded() override;
  void unmuteOutput(const std::string& sinkName) override;
  void playCue(Cue cue) override;

private:
  std::unique_ptr<AudioRecorder> recorder_;
  // Shared with the worker that starts and stops it, which may outlive a call.
  std::shared_ptr<SystemAudioCapture> systemAudio_;
  std::unique_ptr<SoundCuePlayer> cues_;
};

}  // namespace murvel
