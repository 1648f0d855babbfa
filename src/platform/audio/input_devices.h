// The microphones the user can choose, from the server's source list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/pulse_client.h"

namespace murvel::audio {

struct AudioInputDevice {
  uint32_t id = 0;   // the source index
  std::string uid;   // the source name, stable across restarts
  std::string name;  // the description shown to the user
  bool operator==(const AudioInputDevice&) const = default;
};

// Drops monitors (they record an output, not a microphone) and sources without a name
// or description, then sorts by name: case-insensitive in the user's locale, stable.
std::vector<AudioInputDevice> inputDevicesFrom(const std::vector<pulse::SourceInfo>& sources);

// Stable, case-insensitive locale order by name.
void sortByName(std::vector<AudioInputDevice>& devices);

}  // namespace murvel::audio
