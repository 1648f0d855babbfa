// Everything the application state asks of the desktop, the speech engine and the
// language model, behind one interface. The application uses DesktopDictationServices
// (the real recorder, injector, hotkey monitor, services and HUD); tests use a fake, so
// that the phase machine runs without a sound server, a display or a model.
//
// All calls come from the main thread. Callbacks handed in here may be called on another
// thread only where that is said.
#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/engine/active_app_context.h"
#include "app/engine/global_hotkey_manager.h"
#include "app/engine/llm_core/local_llm_core.h"
#include "app/engine/text_injector.h"
#include "core/workspace/dictionary.h"
#include "core/workspace/engine_catalogue.h"
#include "core/workspace/settings_enums.h"
#include "platform/audio/input_devices.h"
#include "platform/audio/voice_gate.h"
#include "platform/desktop/backend_choice.h"

namespace murvel {

class DictationServices {
public:
  struct RecorderStop {
    std::vector<float> samples;  // what the recorder still held
    double duration = 0;         // of the whole recording
    float peakLevel = 0;
  };
  struct SpeechResult {
    std::string text;  // trimmed
    std::int64_t ms = 0;
  };
  // The speech model's state as the problem report names it.
  enum class SpeechStatus { idle, missing, downloading, loading, ready, failed };
  enum class Cue { start, stop, cancel, success };
  // 28 bars, the level and the elapsed seconds; called on the audio thread.
  using SpectrumFn = std::function<void(const std::vector<float>& bars, float level, double elapsed)>;

  virtual ~DictationServices() = default;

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

  // Text insertion and the clipboard.
  virtual TextInjector::Outcome inject(const std::string& text, bool autoPaste, bool restoreClipboard) = 0;
  virtual void beginLiveStream(bool restoreClipboard) = 0;
  virtual void endLiveStream(bool restoreClipboard) = 0;
  virtual void setClipboardText(const std::string& text) = 0;

  // The application in front.
  virtual ActiveAppSnapshot captureContext(bool includeSelectedText) = 0;
  virtual std::optional<std::string> frontmostBundleID() = 0;
  virtual bool isAccessibilityTrusted() = 0;
  // The video call running in front, by its application's name.
  virtual std::optional<std::string> detectActiveCall() = 0;

  // Devices and the output.
  virtual std::vector<audio::AudioInputDevice> availableInputDevices() = 0;
  // The output this call muted, if it muted one.
  virtual std::optional<std::string> muteOutputIfNeeded() = 0;
  virtual void unmuteOutput(const std::string& sinkName) = 0;
  virtual void playCue(Cue cue) = 0;

  // Permissions.
  virtual void refreshPermissions() = 0;
  virtual bool microphoneAuthorized() const = 0;
  virtual bool accessibilityAuthorized() const = 0;
  virtual bool requestMicrophone() = 0;
  // The desktop's privacy settings for the microphone.
  virtual void openMicrophoneSettings() = 0;

  // Speech recognition; transcribe throws ServiceError and the engine's errors.
  virtual QCoro::Task<SpeechResult> transcribe(std::vector<float> samples, std::string languageCode) = 0;
  virtual QCoro::Task<> warmUpSpeech() = 0;
  virtual SpeechStatus speechStatus(double* downloadProgress) const = 0;
  // Why recognition cannot run now (the speech service's own text); none once it is ready.
  virtual std::optional<std::string> speechNotReadyReason() const = 0;

  // The language model; refine never throws.
  virtual QCoro::Task<llmcore::RefinementResult> refine(llmcore::RefineRequest request) = 0;
  virtual QCoro::Task<> warmUpRefiner(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary) = 0;

  // The watch for the user's correction of a paste; onCandidate arrives on the main thread.
  virtual void watchCorrections(const std::string& pastedText, const std::optional<std::string>& targetBundleID,
                                std::vector<DictionaryEntry> dictionary,
                                std::function<void(std::string spoken, std::string written)> onCandidate) = 0;
  virtual void cancelCorrectionWatch() = 0;

  // The dictation hotkey.
  virtual void installHotkey(std::function<void(GlobalHotkeyManager::Action)> onAction,
                             std::function<bool()> isRecording) = 0;
  virtual void setHotkeyChoice(HotkeyChoice choice) = 0;
  virtual void startHotkey() = 0;
  virtual void clearHotkeyHoldState() = 0;
  // Why the hotkey and the paste cannot work in this session (Wayland, no XTest), if so.
  virtual std::optional<std::string> desktopUnavailableReason() = 0;
  // The problem report's lines about the desktop back ends in use.
  virtual std::vector<std::string> technicalReportLines() { return {}; }
  // The lines the user adds to the compositor's configuration so that it reports the
  // hotkey; none where the hotkey needs no such set-up.
  virtual std::vector<std::string> compositorBindingLines(HotkeyChoice) { return {}; }
  // The back ends of a Wayland session, for its settings rows; nothing on X11.
  virtual std::optional<desktop::BackendChoice> waylandBackends() { return std::nullopt; }
  // The user's desktop opt-ins, at start and on each change: the hotkey's back end is
  // chosen again and, when it changed, the hotkey restarts on the new one.
  virtual void applyDesktopOptIns(const desktop::OptIns&) {}

  // The floating HUD window; show and hide do nothing while there is none.
  virtual bool hasHud() const = 0;
  virtual void showHud(HUDPosition position) = 0;
  virtual void hideHud() = 0;

  // The services' own observable objects for the views (speech quality page, permissions);
  // none where there is no such object.
  virtual QObject* speechServiceObject() { return nullptr; }
  virtual QObject* languageModelServiceObject() { return nullptr; }
  virtual QObject* permissionsObject() { return nullptr; }

  // `onChange` runs on the main thread after the speech model's state or a permission
  // changed; an empty function stops the calls.
  virtual void observeStatus(std::function<void()> onChange) = 0;

  // Start with the desktop session.
  virtual bool launchAtLoginEnabled() const = 0;
  virtual void setLaunchAtLoginEnabled(bool enabled) = 0;
};

}  // namespace murvel
