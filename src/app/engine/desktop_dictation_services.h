// The dictation services of the desktop: the PulseAudio recorder and device list, the
// X11 hotkey monitor, paste and active window, AT-SPI, the speech and language-model
// services, sound cues, the correction watcher, the XDG autostart entry and the HUD
// window. Each starts its connection on first use, and one that cannot work here (no
// sound server, no X display) answers as unavailable instead of failing.
#pragma once

#include <QPointer>

#include <memory>

#include "app/engine/active_app_context.h"
#include "app/engine/global_hotkey_manager.h"
#include "app/engine/text_injector.h"
#include "app/services/dictation_services.h"

namespace murvel {

// Forward declarations are enough because the class holds these types through smart pointers and
// hands them out by reference. Code that calls into one of them must include that type's own
// header.
class AudioRecorder;
class LocalLLMService;
class ParakeetService;
class PermissionManager;
class PostPasteCorrectionWatcher;
class SoundCuePlayer;
class SystemAudioCapture;

// One object in every role: the roles share the permission manager, the speech service
// and the hotkey monitor.
class DesktopDictationServices : public AudioServices,
                                 public OutputServices,
                                 public ContextServices,
                                 public SpeechServices,
                                 public RefinementServices,
                                 public PlatformServices {
public:
  DesktopDictationServices();
  // Has to be defined where the forward-declared types are complete, because std::unique_ptr
  // deletes them there. A defaulted body in this header would not compile.
  ~DesktopDictationServices() override;

  // These four accessors dereference without a null check, so the pointers must be set before a
  // call. The references stay valid no longer than this object, which keeps the ownership.
  ParakeetService& parakeet() { return *parakeet_; }
  LocalLLMService& llm() { return *llm_; }
  PermissionManager& permissions() { return *permissions_; }
  GlobalHotkeyManager& hotkeyManager() { return *hotkey_; }

  // Audio
  void startRecorder(const std::optional<std::string>& preferredDeviceUID) override;
  RecorderStop stopRecorder() override;
  std::vector<float> drainSamples() override;
  float noiseFloorRMS() const override;
  float noiseFloorLevel() const override;
  // The span does not own its samples: the caller keeps the buffer alive and unchanged during the
  // call. Inside the body the parameter noiseFloorRMS hides the method of that name, so the plain
  // name means the argument.
  audio::VoiceGateResult applyVoiceGate(std::span<const float> samples, float noiseFloorRMS) override;
  void setSpectrumCallback(SpectrumFn fn) override;
  QCoro::Task<bool> startSystemAudio() override;
  std::vector<float> drainSystemAudio() override;
  QCoro::Task<std::vector<float>> stopSystemAudio() override;
  std::vector<audio::AudioInputDevice> availableInputDevices() override;
  std::optional<std::string> muteOutputIfNeeded() override;
  void unmuteOutput(const std::string& sinkName) override;
  void playCue(Cue cue) override;

  // Output
  TextInjector::Outcome inject(const std::string& text, bool autoPaste, bool restoreClipboard) override;
  void beginLiveStream(bool restoreClipboard) override;
  void endLiveStream(bool restoreClipboard) override;
  void setClipboardText(const std::string& text) override;
  void watchCorrections(const std::string& pastedText, const std::optional<std::string>& targetBundleID,
                        std::vector<DictionaryEntry> dictionary,
                        std::function<void(std::string spoken, std::string written)> onCandidate) override;
  void cancelCorrectionWatch() override;

  // Context
  ActiveAppSnapshot captureContext(bool includeSelectedText) override;
  std::optional<std::string> frontmostBundleID() override;
  std::optional<std::string> detectActiveCall() override;

  // Speech
  QCoro::Task<SpeechResult> transcribe(std::vector<float> samples, std::string languageCode) override;
  QCoro::Task<> warmUpSpeech() override;
  SpeechStatus speechStatus(double* downloadProgress) const override;
  std::optional<std::string> speechNotReadyReason() const override;
  bool speechModelMissing() const override;
  QObject* speechServiceObject() override;

  // Refinement
  QCoro::Task<llmcore::RefinementResult> refine(llmcore::RefineRequest request) override;
  // Returns nothing to await, so a caller cannot learn from it when or whether the prefill took
  // place.
  void prefillRefinement(llmcore::PrefillRequest request) override;
  // The dictionary comes by value because a coroutine may suspend: a reference to a caller's
  // temporary could dangle by the time the body resumes.
  QCoro::Task<> warmUpRefiner(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary) override;
  QObject* languageModelServiceObject() override;

  // Platform
  void refreshPermissions() override;
  bool microphoneAuthorized() const override;
  bool accessibilityAuthorized() const override;
  bool isAccessibilityTrusted() override;
  // Returns the answer itself, so the calling thread waits for it; the task of
  // requestMicrophoneOffThread() lets the caller suspend instead.
  bool requestMicrophone() override;
  QCoro::Task<bool> requestMicrophoneOffThread() override;
  void openMicrophoneSettings() override;
  QObject* permissionsObject() override;
  void installHotkey(std::function<void(GlobalHotkeyManager::Action)> onAction,
                     std::function<bool()> isRecording) override;
  void setHotkeyChoice(HotkeyChoice choice) override;
  void startHotkey() override;
  void clearHotkeyHoldState() override;
  std::optional<std::string> desktopUnavailableReason() override;
  std::vector<std::string> technicalReportLines() override;
  std::vector<std::string> compositorBindingLines(HotkeyChoice choice) override;
  std::optional<desktop::BackendChoice> waylandBackends() override;
  void applyDesktopOptIns(const desktop::OptIns& optIns) override;
  void observeStatus(std::function<void()> onChange) override;
  bool launchAtLoginEnabled() const override;
  void setLaunchAtLoginEnabled(bool enabled) override;

private:
  // Members are destroyed from the last up to this one, so permissions_ goes before hotkey_, and
  // parakeet_ and llm_ before both. A member that keeps a reference to another must be declared
  // below it.
  std::unique_ptr<AudioRecorder> recorder_;
  // Shared, unlike its neighbours: whoever holds a copy of the pointer keeps the capture alive
  // beyond this object.
  std::shared_ptr<SystemAudioCapture> systemAudio_;
  std::unique_ptr<GlobalHotkeyManager> hotkey_;
  std::unique_ptr<SoundCuePlayer> cues_;
  std::unique_ptr<PermissionManager> permissions_;
  std::unique_ptr<PostPasteCorrectionWatcher> watcher_;
  std::unique_ptr<ParakeetService> parakeet_;
  std::unique_ptr<LocalLLMService> llm_;
  // Handles for the connections made for status changes. Destroying a QMetaObject::Connection does
  // not disconnect it, so each has to be passed to QObject::disconnect explicitly.
  std::vector<QMetaObject::Connection> statusConnections_;
};

}  // namespace murvel
