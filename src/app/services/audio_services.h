// The microphone recorder, the system audio of meetings, the input devices, the output
// muted while recording and the sound cues.
//
// All calls come from the main thread. Callbacks handed in here may be called on another
// thread only where that is said.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/input_devices.h"
#include "platform/audio/voice_gate.h"

namespace murvel {

class AudioServices {
public:
  struct RecorderStop {
    std::vector<float> samples;  // what the recorder still held
    double duration = 0;         // of the whole recording
    float peakLevel = 0;
  };
  enum class Cue { start, stop, cancel, success };
  // 28 bars, the level and the elapsed seconds; called on the audio thread.
  using SpectrumFn = std::function<void(const std::vector<float>& bars, float level, double elapsed)>;

  virtual ~AudioServices() = default;

  // Microphone recorder. startRecorder throws a std::exception whose what() is the German
  // text to show.
  virtual void startRecorder(const std::optional<std::string>& preferredDeviceUID) = 0;
  virtual RecorderStop stopRecorder() = 0;
  virtual std::vector<float> drainSamples() = 0;
  virtual float noiseFloorRMS() const = 0;
  virtual float noiseFloorLevel() const = 0;
  virtual audio::VoiceGateResult applyVoiceGate(std::span<const float> samples, float noiseFloorRMS) = 0;
  virtual void setSpectrumCallback(SpectrumFn fn) = 0;

  // System audio, the second channel of a meeting. Start and stop may wait for the sound
  // server, so their work runs off the main thread; startSystemAudio answers whether the
  // capture runs, stopSystemAudio ends it and gives the samples after the last drain.
  virtual QCoro::Task<bool> startSystemAudio() = 0;
  virtual std::vector<float> drainSystemAudio() = 0;
  virtual QCoro::Task<std::vector<float>> stopSystemAudio() = 0;

  // Devices and the output.
  virtual std::vector<audio::AudioInputDevice> availableInputDevices() = 0;
  // The output this call muted, if it muted one.
  virtual std::optional<std::string> muteOutputIfNeeded() = 0;
  virtual void unmuteOutput(const std::string& sinkName) = 0;
  virtual void playCue(Cue cue) = 0;
};

}  // namespace murvel
