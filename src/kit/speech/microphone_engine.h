// What the kit's microphone capture needs of the system's audio input. The platform
// layer implements it; the kit only sees this interface. Header-only for the same
// reason as audio_buffer.h.
#pragma once

#include <functional>
#include <memory>

#include "kit/speech/audio_buffer.h"

namespace quorvin {

class MicrophoneEngine {
public:
  using Tap = std::function<void(PcmBufferPtr)>;

  virtual ~MicrophoneEngine() = default;

  virtual bool isRunning() const = 0;
  // The format the input currently delivers; a sample rate of 0 means no usable input.
  virtual AudioFormat inputFormat() const = 0;
  virtual bool isVoiceProcessingEnabled() const = 0;
  virtual void prepare() = 0;
  // Throws when the input cannot be started.
  virtual void start() = 0;
  virtual void stop() = 0;
  // Buffers of about 1,024 frames in `format` go to `tap` on the engine's own thread.
  virtual void installTap(const AudioFormat& format, Tap tap) = 0;
  // Once it returns, the tap is not called any more.
  virtual void removeTap() = 0;
  // Throws when the system refuses.
  virtual void setVoiceProcessingEnabled(bool enabled) = 0;
  // Called on any thread whenever the input device or its format changes.
  virtual void setOnConfigurationChange(std::function<void()> callback) = 0;
};

// The system's engine, as the program that links the platform layer provides it.
class SystemMicrophoneEngine {
public:
  using Factory = std::function<std::shared_ptr<MicrophoneEngine>()>;
  // Installed once at start-up; without one, every engine reports that no input exists.
  static void install(Factory factory);
  static std::shared_ptr<MicrophoneEngine> make();
};

}  // namespace quorvin
