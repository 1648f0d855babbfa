#include "app/engine/audio_device_manager.h"

#include "platform/audio/pulse_client.h"

namespace murvel {

std::vector<AudioInputDevice> AudioDeviceManager::availableInputDevices() {
  auto client = pulse::PulseClient::shared();
  if (!client) return {};
  auto sources = client->sources();
  if (!sources) return {};
  return audio::inputDevicesFrom(*sources);
}

std::optional<uint32_t> AudioDeviceManager::deviceID(const std::string& uid) {
  for (const auto& d : availableInputDevices()) {
    if (d.uid == uid) return d.id;
  }
  return std::nullopt;
}

std::optional<std::string> AudioDeviceManager::muteOutputIfNeeded() {
  auto client = pulse::PulseClient::shared();
  if (!client) return std::nullopt;
  auto info = client->serverInfo();
  if (!info || info->defaultSinkName.empty()) return std::nullopt;
  const auto muted = client->sinkMute(info->defaultSinkName);
  if (!muted || *muted) return std::nullopt;  // unreadable, or the user's own mute: leave it
  if (!client->setSinkMute(info->defaultSinkName, true)) return std::nullopt;
  return info->defaultSinkName;
}

void AudioDeviceManager::unmuteOutput(const std::string& sinkName) {
  auto client = pulse::PulseClient::shared();
  if (!client || sinkName.empty()) return;
  client->setSinkMute(sinkName, false);
}

}  // namespace murvel
