#include "core/workspace/settings.h"

namespace murvel {

MurvelSettings MurvelSettings::fromJson(const json::Json& obj) {
  json::asObject(obj, "settings");
  using json::field;
  MurvelSettings d;
  MurvelSettings s;
  s.hotkey = field(obj, "hotkey", d.hotkey);
  s.hudPosition = field(obj, "hudPosition", d.hudPosition);
  s.language = field(obj, "language", d.language);
  s.outputLanguage = field(obj, "outputLanguage", d.outputLanguage);
  s.activeEngine = field(obj, "activeEngine", d.activeEngine);
  s.autoRouteByApp = field(obj, "autoRouteByApp", d.autoRouteByApp);
  s.selectedModeID = field(obj, "selectedModeID", d.selectedModeID);
  s.autoPaste = field(obj, "autoPaste", d.autoPaste);
  s.enableLiveStreamingInsert = field(obj, "enableLiveStreamingInsert", d.enableLiveStreamingInsert);
  s.restoreClipboard = field(obj, "restoreClipboard", d.restoreClipboard);
  s.playSoundCues = field(obj, "playSoundCues", d.playSoundCues);
  s.enableCommandMode = field(obj, "enableCommandMode", d.enableCommandMode);
  s.showDockIcon = field(obj, "showDockIcon", d.showDockIcon);
  s.preferredInputDeviceUID = json::optionalField<std::string>(obj, "preferredInputDeviceUID");
  s.muteAudioWhileRecording = field(obj, "muteAudioWhileRecording", d.muteAudioWhileRecording);
  s.enableICloudSync = field(obj, "enableICloudSync", d.enableICloudSync);
  s.audioRetention = field(obj, "audioRetention", d.audioRetention);
  s.hasCompletedOnboarding = field(obj, "hasCompletedOnboarding", d.hasCompletedOnboarding);
  return s;
}

json::Json MurvelSettings::toJson() const {
  json::Json j = {
      {"hotkey", murvel::toJson(hotkey)},
      {"hudPosition", murvel::toJson(hudPosition)},
      {"language", murvel::toJson(language)},
      {"outputLanguage", outputLanguage.toJson()},
      {"activeEngine", murvel::toJson(activeEngine)},
      {"autoRouteByApp", autoRouteByApp},
      {"selectedModeID", selectedModeID},
      {"autoPaste", autoPaste},
      {"enableLiveStreamingInsert", enableLiveStreamingInsert},
      {"restoreClipboard", restoreClipboard},
      {"playSoundCues", playSoundCues},
      {"enableCommandMode", enableCommandMode},
      {"showDockIcon", showDockIcon},
      {"muteAudioWhileRecording", muteAudioWhileRecording},
      {"enableICloudSync", enableICloudSync},
      {"audioRetention", murvel::toJson(audioRetention)},
      {"hasCompletedOnboarding", hasCompletedOnboarding},
  };
  if (preferredInputDeviceUID) j["preferredInputDeviceUID"] = *preferredInputDeviceUID;
  return j;
}

}  // namespace murvel
