// A scripted recorder and system-audio capture on a manual clock, with fixed devices.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/audio_services.h"
#include "app/state/state_scheduler.h"
#include "fakes/fake_journal.h"

namespace murvel::testing {

class FakeAudioServices : public AudioServices {
public:
  FakeAudioServices(std::shared_ptr<FakeJournal> journal, StateScheduler& scheduler)
      : journal_(std::move(journal)), scheduler_(scheduler) {}

  // ---- Script
  std::optional<std::string> recorderStartError;
  RecorderStop nextStop;                  // what stopRecorder returns
  std::deque<std::vector<float>> drains;  // what drainSamples returns, one per call
  std::optional<size_t> gateKeeps;        // cut the gated audio to this many samples
  // The recorder's own near-field gate instead of the simple one below.
  bool nearFieldGate = false;
  float floorRMS = 0.001f;
  float floorLevel = 0.0f;
  std::optional<std::string> muteResult;  // what muteOutputIfNeeded returns
  std::vector<audio::AudioInputDevice> inputDevices = {{1, "mic.uid", "Mikrofon"}};
  // System audio of meetings.
  bool systemAudioStarts = true;
  std::chrono::milliseconds systemAudioStartDelay{0};
  std::deque<std::vector<float>> systemDrains;  // one per drainSystemAudio
  std::vector<float> systemTail;                // what stopSystemAudio returns

  // ---- Observations
  SpectrumFn spectrum;
  bool systemAudioRunning = false;

  void startRecorder(const std::optional<std::string>& preferredDeviceUID) override;
  RecorderStop stopRecorder() override;
  std::vector<float> drainSamples() override;
  float noiseFloorRMS() const override { return floorRMS; }
  float noiseFloorLevel() const override { return floorLevel; }
  // Speech wherever a sample reaches 0.05 (or the real gate, see `nearFieldGate`); the
  // gated audio keeps the input's length.
  audio::VoiceGateResult applyVoiceGate(std::span<const float> samples, float noiseFloorRMS) override;
  void setSpectrumCallback(SpectrumFn fn) override { spectrum = std::move(fn); }

  QCoro::Task<bool> startSystemAudio() override;
  std::vector<float> drainSystemAudio() override;
  QCoro::Task<std::vector<float>> stopSystemAudio() override;

  std::vector<audio::AudioInputDevice> availableInputDevices() override { return inputDevices; }
  std::optional<std::string> muteOutputIfNeeded() override;
  void unmuteOutput(const std::string& sinkName) override;
  void playCue(Cue cue) override;

private:
  std::shared_ptr<FakeJournal> journal_;
  StateScheduler& scheduler_;
};

}  // namespace murvel::testing
