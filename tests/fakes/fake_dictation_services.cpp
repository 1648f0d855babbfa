#include "fakes/fake_dictation_services.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "app/engine/service_error.h"
#include "platform/audio/voice_gate.h"

namespace murvel::testing {

size_t FakeDictationServices::count(const std::string& event) const {
  return static_cast<size_t>(std::count(events.begin(), events.end(), event));
}

void FakeDictationServices::startRecorder(const std::optional<std::string>&) {
  events.push_back("recorder.start");
  if (recorderStartError) throw ServiceError("Murvel.Audio", 1, *recorderStartError);
}

DictationServices::RecorderStop FakeDictationServices::stopRecorder() {
  events.push_back("recorder.stop");
  return nextStop;
}

std::vector<float> FakeDictationServices::drainSamples() {
  events.push_back("recorder.drain");
  if (drains.empty()) return {};
  auto out = std::move(drains.front());
  drains.pop_front();
  return out;
}

audio::VoiceGateResult FakeDictationServices::applyVoiceGate(std::span<const float> samples, float floor) {
  if (nearFieldGate) return audio::applyNearFieldVoiceGate(samples, floor, 16000);
  bool speech = std::any_of(samples.begin(), samples.end(), [](float x) { return std::fabs(x) >= 0.05f; });
  if (!speech) return {};
  size_t kept = gateKeeps ? std::min(*gateKeeps, samples.size()) : samples.size();
  return {std::vector<float>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(kept)), true};
}

TextInjector::Outcome FakeDictationServices::inject(const std::string& text, bool autoPaste, bool restoreClipboard) {
  events.push_back("inject");
  injections.push_back({text, autoPaste, restoreClipboard});
  return autoPaste ? injectOutcome : TextInjector::Outcome::copiedOnly;
}

void FakeDictationServices::beginLiveStream(bool restoreClipboard) {
  events.push_back("liveStream.begin");
  liveClipboardSaved = restoreClipboard;
}

void FakeDictationServices::endLiveStream(bool restoreClipboard) {
  events.push_back(restoreClipboard && liveClipboardSaved ? "liveStream.end.restore" : "liveStream.end");
  liveClipboardSaved = false;
}

void FakeDictationServices::setClipboardText(const std::string& text) { clipboardTexts.push_back(text); }

ActiveAppSnapshot FakeDictationServices::captureContext(bool includeSelectedText) {
  events.push_back("context.capture");
  ActiveAppSnapshot s = snapshot;
  if (!includeSelectedText) s.selectedText.reset();
  return s;
}

std::optional<std::string> FakeDictationServices::muteOutputIfNeeded() {
  events.push_back("output.mute");
  return muteResult;
}

void FakeDictationServices::unmuteOutput(const std::string& sinkName) { events.push_back("output.unmute:" + sinkName); }

void FakeDictationServices::playCue(Cue cue) {
  const char* names[] = {"cue.start", "cue.stop", "cue.cancel", "cue.success"};
  events.push_back(names[static_cast<int>(cue)]);
}

bool FakeDictationServices::requestMicrophone() {
  events.push_back("mic.request");
  if (micGrantedOnRequest) micAuthorized = true;
  return micAuthorized;
}

QCoro::Task<DictationServices::SpeechResult> FakeDictationServices::transcribe(std::vector<float> samples,
                                                                                std::string languageCode) {
  events.push_back("transcribe");
  transcribedLanguages.push_back(languageCode);
  transcribedSampleCounts.push_back(samples.size());
  SpeechScript script;
  if (!speech.empty()) {
    script = speech.front();
    speech.pop_front();
  }
  if (script.delay.count() > 0) co_await sleepFor(scheduler_, script.delay);
  if (script.error) throw ServiceError("Murvel.ASR", 2, *script.error);
  co_return SpeechResult{script.text, script.ms};
}

QCoro::Task<> FakeDictationServices::warmUpSpeech() {
  ++speechWarmUps;
  if (speechReadyAfterWarmUp) speechNotReady.reset();
  co_return;
}

QCoro::Task<bool> FakeDictationServices::startSystemAudio() {
  events.push_back("system.start");
  if (systemAudioStartDelay.count() > 0) co_await sleepFor(scheduler_, systemAudioStartDelay);
  systemAudioRunning = systemAudioStarts;
  events.push_back(systemAudioStarts ? "system.started" : "system.unavailable");
  co_return systemAudioStarts;
}

std::vector<float> FakeDictationServices::drainSystemAudio() {
  events.push_back("system.drain");
  if (systemDrains.empty()) return {};
  auto out = std::move(systemDrains.front());
  systemDrains.pop_front();
  return out;
}

QCoro::Task<std::vector<float>> FakeDictationServices::stopSystemAudio() {
  events.push_back("system.stop");
  systemAudioRunning = false;
  co_return std::exchange(systemTail, {});
}

DictationServices::SpeechStatus FakeDictationServices::speechStatus(double* progress) const {
  if (progress) *progress = speechProgress;
  return speechState;
}

QCoro::Task<llmcore::RefinementResult> FakeDictationServices::refine(llmcore::RefineRequest request) {
  events.push_back("refine");
  refineRequests.push_back(request);
  if (refineDelay.count() > 0) co_await sleepFor(scheduler_, refineDelay);
  if (refineError) throw std::runtime_error(*refineError);
  if (refiner) co_return refiner(request);
  co_return llmcore::RefinementResult{request.rawTranscript + ".", 7, "Kompakt", false};
}

QCoro::Task<> FakeDictationServices::warmUpRefiner(LocalLLMEngineID engine, std::vector<DictionaryEntry>) {
  refinerWarmUps.push_back(engine);
  co_return;
}

void FakeDictationServices::watchCorrections(const std::string&, const std::optional<std::string>&,
                                             std::vector<DictionaryEntry>,
                                             std::function<void(std::string, std::string)> onCandidate) {
  events.push_back("watch");
  correctionCallback = std::move(onCandidate);
}

void FakeDictationServices::installHotkey(std::function<void(GlobalHotkeyManager::Action)> onAction,
                                          std::function<bool()> isRecording) {
  hotkeyAction = std::move(onAction);
  hotkeyIsRecording = std::move(isRecording);
}

void FakeDictationServices::showHud(HUDPosition) {
  events.push_back("hud.show");
  hudVisible = true;
  ++hudShows;
}

void FakeDictationServices::hideHud() {
  events.push_back("hud.hide");
  hudVisible = false;
}

}  // namespace murvel::testing
