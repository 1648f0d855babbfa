// Dictation services for tests: a scripted recorder, speech engine and language model
// on a manual clock, and a journal of every effect in the order it happened.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/state/dictation_services.h"
#include "app/state/state_scheduler.h"
#include "fakes/fake_mechanism_trials.h"

namespace murvel::testing {

class FakeDictationServices : public DictationServices {
public:
  explicit FakeDictationServices(StateScheduler& scheduler) : scheduler_(scheduler) {}

  // ---- Script
  std::optional<std::string> recorderStartError;
  RecorderStop nextStop;                     // what stopRecorder returns
  std::deque<std::vector<float>> drains;     // what drainSamples returns, one per call
  std::optional<size_t> gateKeeps;          // cut the gated audio to this many samples
  float floorRMS = 0.001f;
  float floorLevel = 0.0f;
  ActiveAppSnapshot snapshot;
  std::optional<std::string> frontmost;      // frontmostBundleID
  bool trusted = true;
  std::optional<std::string> activeCall;
  std::optional<std::string> muteResult;     // what muteOutputIfNeeded returns
  bool micAuthorized = true;
  bool micGrantedOnRequest = false;
  TextInjector::Outcome injectOutcome = TextInjector::Outcome::pasted;
  bool hud = true;
  bool loginEnabled = false;
  bool loginRefused = false;
  // System audio of meetings.
  bool systemAudioStarts = true;
  std::chrono::milliseconds systemAudioStartDelay{0};
  std::deque<std::vector<float>> systemDrains;  // one per drainSystemAudio
  std::vector<float> systemTail;                // what stopSystemAudio returns
  bool systemAudioRunning = false;
  int microphoneSettingsOpened = 0;
  // Why speech cannot run; cleared by warmUpSpeech when speechReadyAfterWarmUp.
  std::optional<std::string> speechNotReady;
  bool speechReadyAfterWarmUp = false;
  SpeechStatus speechState = SpeechStatus::ready;
  double speechProgress = 0;
  std::optional<std::string> unavailableReason;  // desktopUnavailableReason
  std::map<HotkeyChoice, std::vector<std::string>> bindingLines;  // compositorBindingLines, per hotkey
  // Set: a Wayland session whose back ends are chosen from these working mechanisms and
  // the opt-ins applied last (the names of FakeMechanismTrials).
  std::optional<desktop::SessionInfo> waylandSession;
  std::set<std::string> workingMechanisms;

  struct SpeechScript {
    std::string text;
    std::int64_t ms = 0;
    std::chrono::milliseconds delay{0};
    std::optional<std::string> error;  // thrown as ServiceError("Murvel.ASR", 2)
  };
  std::deque<SpeechScript> speech;       // one per transcription; empty: "" after no delay
  void say(std::string text, std::int64_t ms, int delayMs = 0) {
    speech.push_back(SpeechScript{std::move(text), ms, std::chrono::milliseconds(delayMs), std::nullopt});
  }
  void failSpeech(std::string message, int delayMs = 0) {
    speech.push_back(SpeechScript{"", 0, std::chrono::milliseconds(delayMs), std::move(message)});
  }
  std::chrono::milliseconds refineDelay{0};
  // Set: the refinement throws this after its delay, as a service that goes away does.
  std::optional<std::string> refineError;
  // The recorder's own near-field gate instead of the simple one below.
  bool nearFieldGate = false;
  // The refinement's answer; default: the transcript with a full stop, 7 ms, "Kompakt".
  std::function<llmcore::RefinementResult(const llmcore::RefineRequest&)> refiner;

  // ---- Observations
  std::vector<desktop::OptIns> appliedOptIns;  // applyDesktopOptIns, in order
  std::vector<std::string> events;  // "recorder.start", "cue.stop", "inject", "hud.show", ...
  struct Injection {
    std::string text;
    bool autoPaste;
    bool restoreClipboard;
  };
  std::vector<Injection> injections;
  std::vector<size_t> transcribedSampleCounts;
  std::vector<std::string> transcribedLanguages;
  std::vector<llmcore::RefineRequest> refineRequests;
  std::vector<std::string> clipboardTexts;
  std::function<void(std::string, std::string)> correctionCallback;
  std::function<void(GlobalHotkeyManager::Action)> hotkeyAction;
  std::function<bool()> hotkeyIsRecording;
  std::vector<HotkeyChoice> hotkeyChoices;
  SpectrumFn spectrum;
  bool hudVisible = false;
  int hudShows = 0;
  bool liveClipboardSaved = false;  // between beginLiveStream(true) and endLiveStream
  int permissionRefreshes = 0;
  int speechWarmUps = 0;
  std::vector<LocalLLMEngineID> refinerWarmUps;
  std::function<void()> statusObserver;
  size_t count(const std::string& event) const;
  // Tells the state that the speech status or a permission flag was changed above.
  void statusChanged() {
    if (statusObserver) statusObserver();
  }

  // ---- DictationServices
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

  TextInjector::Outcome inject(const std::string& text, bool autoPaste, bool restoreClipboard) override;
  void beginLiveStream(bool restoreClipboard) override;
  void endLiveStream(bool restoreClipboard) override;
  void setClipboardText(const std::string& text) override;

  ActiveAppSnapshot captureContext(bool includeSelectedText) override;
  std::optional<std::string> frontmostBundleID() override { return frontmost; }
  bool isAccessibilityTrusted() override { return trusted; }
  std::optional<std::string> detectActiveCall() override { return activeCall; }

  std::vector<audio::AudioInputDevice> availableInputDevices() override { return inputDevices; }
  std::optional<std::string> muteOutputIfNeeded() override;
  void unmuteOutput(const std::string& sinkName) override;
  void playCue(Cue cue) override;

  void refreshPermissions() override { ++permissionRefreshes; }
  bool microphoneAuthorized() const override { return micAuthorized; }
  bool accessibilityAuthorized() const override { return trusted; }
  bool requestMicrophone() override;
  void openMicrophoneSettings() override {
    ++microphoneSettingsOpened;
    events.push_back("microphone.settings");
  }

  QCoro::Task<SpeechResult> transcribe(std::vector<float> samples, std::string languageCode) override;
  QCoro::Task<> warmUpSpeech() override;
  SpeechStatus speechStatus(double* downloadProgress) const override;
  std::optional<std::string> speechNotReadyReason() const override { return speechNotReady; }

  QCoro::Task<llmcore::RefinementResult> refine(llmcore::RefineRequest request) override;
  QCoro::Task<> warmUpRefiner(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary) override;

  void watchCorrections(const std::string& pastedText, const std::optional<std::string>& targetBundleID,
                        std::vector<DictionaryEntry> dictionary,
                        std::function<void(std::string, std::string)> onCandidate) override;
  void cancelCorrectionWatch() override { events.push_back("watch.cancel"); }

  void installHotkey(std::function<void(GlobalHotkeyManager::Action)> onAction,
                     std::function<bool()> isRecording) override;
  void setHotkeyChoice(HotkeyChoice choice) override { hotkeyChoices.push_back(choice); }
  void startHotkey() override { events.push_back("hotkey.start"); }
  void clearHotkeyHoldState() override { events.push_back("hotkey.clearHold"); }
  std::optional<std::string> desktopUnavailableReason() override { return unavailableReason; }
  std::vector<std::string> compositorBindingLines(HotkeyChoice choice) override {
    auto it = bindingLines.find(choice);
    return it == bindingLines.end() ? std::vector<std::string>{} : it->second;
  }
  std::optional<desktop::BackendChoice> waylandBackends() override {
    if (!waylandSession) return std::nullopt;
    desktop::FakeMechanismTrials trials(workingMechanisms);
    return desktop::chooseBackends(*waylandSession, trials, appliedOptIns.empty() ? desktop::OptIns{} : appliedOptIns.back());
  }
  void applyDesktopOptIns(const desktop::OptIns& optIns) override { appliedOptIns.push_back(optIns); }

  bool hasHud() const override { return hud; }
  void showHud(HUDPosition position) override;
  void hideHud() override;

  std::vector<audio::AudioInputDevice> inputDevices = {{1, "mic.uid", "Mikrofon"}};
  // The services' objects the speech-quality page works with; none by default.
  QObject* speechService = nullptr;
  QObject* llmService = nullptr;
  QObject* speechServiceObject() override { return speechService; }
  QObject* languageModelServiceObject() override { return llmService; }

  void observeStatus(std::function<void()> onChange) override { statusObserver = std::move(onChange); }

  bool launchAtLoginEnabled() const override { return loginEnabled; }
  void setLaunchAtLoginEnabled(bool enabled) override {
    if (!loginRefused) loginEnabled = enabled;
  }

private:
  StateScheduler& scheduler_;
};

}  // namespace murvel::testing
