// The microphones the user can choose and the muting of the default output, on PulseAudio.
// Stateless; every call asks the server afresh (with a short timeout). Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/input_devices.h"

namespace murvel {

using audio::AudioInputDevice;

class AudioDeviceManager {
public:
  // Microphones sorted by name; empty when the server cannot be asked.
  static std::vector<AudioInputDevice> availableInputDevices();
  // The index of the first listed microphone whose uid equals `uid` exactly.
  static std::optional<uint32_t> deviceID(const std::string& uid);
  // Mutes the default output unless it is already muted. Returns the name of the output
  // this call muted, so that exactly that output is unmuted later, even when the default
  // output changes during the recording.
  static std::optional<std::string> muteOutputIfNeeded();
  // Clears the mute of `sinkName`; nothing when that output is gone.
  static void unmuteOutput(const std::string& sinkName);
};

}  // namespace murvel
