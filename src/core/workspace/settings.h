// Every user setting of the desktop application; stored as the "settings" object of the
// workspace file.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "core/workspace/engine_catalogue.h"
#include "core/workspace/settings_enums.h"

namespace murvel {

struct MurvelSettings {
  HotkeyChoice hotkey = HotkeyChoice::rightOption;
  HUDPosition hudPosition = HUDPosition::bottomCenter;
  LanguagePreference language = LanguagePreference::automatic;
  OutputLanguagePreference outputLanguage = OutputLanguagePreference::sameAsSpoken();
  LocalLLMEngineID activeEngine = LocalLLMEngineID::mlxGemma3_4B;
  bool autoRouteByApp = true;
  std::string selectedModeID = "mode.standard";
  bool autoPaste = true;
  bool enableLiveStreamingInsert = true;
  bool restoreClipboard = true;
  bool playSoundCues = true;
  bool enableCommandMode = true;
  bool showDockIcon = true;  // stored and carried through; nothing acts on it
  std::optional<std::string> preferredInputDeviceUID;  // none: the system's default input
  bool muteAudioWhileRecording = false;
  bool enableICloudSync = true;  // sync through the cloud folder
  AudioRetentionPolicy audioRetention = AudioRetentionPolicy::never;
  bool hasCompletedOnboarding = false;

  // Missing or null keys take their defaults; a wrong type or an unknown enumeration
  // string fails the whole read (an unknown output language reads as sameAsSpoken).
  static MurvelSettings fromJson(const json::Json& obj);
  // Every key, except preferredInputDeviceUID when it holds no value.
  json::Json toJson() const;

  bool operator==(const MurvelSettings&) const = default;
};

}  // namespace murvel
