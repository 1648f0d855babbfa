/*
 * Gives the dictation logic one object for the desktop: audio, text insertion, hotkey,
 * permissions, speech recognition and text refinement. Most calls go straight to an engine object
 * created in the constructor and kept for this object's life; text insertion, the session's back
 * ends and the device functions are reached through shared or static access instead. Slow work is
 * awaited in coroutines, so the calling thread stays free. The hotkey needs its callbacks
 * installed before it is started, and views and status observers work on the same service objects
 * that the calls here use.
 */
#include "app/engine/desktop_dictation_services.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <qcoro/qcorofuture.h>

#include "app/engine/audio_device_manager.h"
#include "app/engine/audio_recorder.h"
#include "app/engine/compositor_binding_source.h"
#include "app/engine/desktop_backends.h"
#include "app/engine/desktop_trust.h"
#include "app/engine/local_llm_service.h"
#include "app/engine/parakeet_service.h"
#include "app/engine/permission_manager.h"
#include "app/engine/post_paste_correction_watcher.h"
#include "app/engine/sound_cue_player.h"
#include "app/engine/system_audio_capture.h"
#include "app/services/off_main_thread.h"
#include "app/services/service_future.h"
#include "core/text/fast_cleaner.h"
#include "kit/core/foundation/app_config.h"
#include "platform/xdg/xdg_autostart.h"
#include "runtime/asr/cpu_backend.h"

namespace murvel {

namespace {

// Adapts the core's word detection to the watcher's own candidate type. Nothing is captured, so
// the detector works only on what each call passes in, including the dictionary; nullopt means
// that the edit taught no word.
PostPasteCorrectionWatcher::Detector learnedWordDetector() {
  return [](std::string_view pasted, std::string_view edited, const std::vector<DictionaryEntry>& dictionary)
             -> std::optional<PostPasteCorrectionWatcher::Candidate> {
    auto c = FastCleaner::detectLearnedWordCandidate(pasted, edited, dictionary);
    if (!c) return std::nullopt;
    return PostPasteCorrectionWatcher::Candidate{c->spoken, c->written};
  };
}

}  // namespace

// The correction watcher gets its detector at construction. The capture alone is a shared_ptr,
// because workers hold it too.
DesktopDictationServices::DesktopDictationServices()
    : recorder_(std::make_unique<AudioRecorder>()),
      systemAudio_(std::make_shared<SystemAudioCapture>()),
      hotkey_(std::make_unique<GlobalHotkeyManager>()),
      cues_(std::make_unique<SoundCuePlayer>()),
      permissions_(std::make_unique<PermissionManager>()),
      watcher_(std::make_unique<PostPasteCorrectionWatcher>(learnedWordDetector())),
      parakeet_(std::make_unique<ParakeetService>()),
      llm_(std::make_unique<LocalLLMService>()) {
  // Done during construction, so the first reader of the permission state already finds a checked
  // value.
  permissions_->refresh();
  // The views reach these through the state; they stay ours.
  for (QObject* o : {static_cast<QObject*>(parakeet_.get()), static_cast<QObject*>(llm_.get()),
                     static_cast<QObject*>(permissions_.get())})
    QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
}

DesktopDictationServices::~DesktopDictationServices() = default;

void DesktopDictationServices::startRecorder(const std::optional<std::string>& uid) { recorder_->start(uid); }

AudioServices::RecorderStop DesktopDictationServices::stopRecorder() {
  AudioRecorder::StopResult r = recorder_->stop();
  // The samples are moved out of the local result, which spares a copy of the whole recording; the
  // result is not used afterwards.
  return {std::move(r.samples), r.duration, r.peakLevel};
}

std::vector<float> DesktopDictationServices::drainSamples() { return recorder_->drainSamples(); }
float DesktopDictationServices::noiseFloorRMS() const { return recorder_->currentNoiseFloorRMS(); }
float DesktopDictationServices::noiseFloorLevel() const { return recorder_->currentNoiseFloorLevel(); }

audio::VoiceGateResult DesktopDictationServices::applyVoiceGate(std::span<const float> samples, float floor) {
  return AudioRecorder::applyNearFieldVoiceGate(samples, floor, 16000);
}

void DesktopDictationServices::setSpectrumCallback(SpectrumFn fn) {
  recorder_->setOnSpectrumUpdate([fn = std::move(fn)](const audio::Bars& bars, float level, double elapsed) {
    // The callback takes a vector, so the fixed bars are copied into a new one for each update.
    // The callback is called without a test, so it must not be empty.
    fn(std::vector<float>(bars.begin(), bars.end()), level, elapsed);
  });
}

// Insertion and both ends of a live stream go to the same shared injector, so what it remembers
// between these calls is not held by this object.
TextInjector::Outcome DesktopDictationServices::inject(const std::string& text, bool autoPaste, bool restore) {
  return TextInjector::shared().inject(text, autoPaste, restore);
}

void DesktopDictationServices::beginLiveStream(bool restore) { TextInjector::shared().beginLiveStream(restore); }
void DesktopDictationServices::endLiveStream(bool restore) { TextInjector::shared().endLiveStream(restore); }

void DesktopDictationServices::setClipboardText(const std::string& text) {
  // On Wayland only the session's clipboard back end can set it from the background.
  if (desktop::isDataControl(desktopBackends().choice().clipboard)) {
    desktopBackends().clipboard()->setText(text);
    return;
  }
  if (auto* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
  }
}

ActiveAppSnapshot DesktopDictationServices::captureContext(bool includeSelectedText) {
  return ActiveAppContext::capture(includeSelectedText);
}

std::optional<std::string> DesktopDictationServices::frontmostBundleID() { return ActiveAppContext::frontmostBundleID(); }
// Live insertion posts the paste keystroke; it needs no AT-SPI.
bool DesktopDictationServices::isAccessibilityTrusted() { return mayPostKeystrokes(); }

std::optional<std::string> DesktopDictationServices::detectActiveCall() {
  // A call is recognised by the window title and bundle ID alone, so the selected text is not
  // asked for.
  ActiveAppSnapshot front = ActiveAppContext::capture(false);
  return CallDetector::detectActiveCall(front.windowTitle, front.bundleID);
}

std::vector<audio::AudioInputDevice> DesktopDictationServices::availableInputDevices() {
  return AudioDeviceManager::availableInputDevices();
}

std::optional<std::string> DesktopDictationServices::muteOutputIfNeeded() { return AudioDeviceManager::muteOutputIfNeeded(); }
void DesktopDictationServices::unmuteOutput(const std::string& sink) { AudioDeviceManager::unmuteOutput(sink); }

void DesktopDictationServices::playCue(Cue cue) {
  switch (cue) {
    case Cue::start: cues_->playStartCue(); break;
    case Cue::stop: cues_->playStopCue(); break;
    case Cue::cancel: cues_->playCancelCue(); break;
    case Cue::success: cues_->playSuccessCue(); break;
  }
}

void DesktopDictationServices::refreshPermissions() { permissions_->refresh(); }
bool DesktopDictationServices::microphoneAuthorized() const { return permissions_->microphoneAuthorized(); }
bool DesktopDictationServices::accessibilityAuthorized() const { return permissions_->accessibilityAuthorized(); }
bool DesktopDictationServices::requestMicrophone() { return permissions_->requestMicrophone(); }
QCoro::Task<bool> DesktopDictationServices::requestMicrophoneOffThread() {
  // The task is kept in a local and then moved into the await, so it belongs to this coroutine
  // until its answer is there.
  auto request = permissions_->requestMicrophoneOffThread();
  co_return co_await std::move(request);
}

void DesktopDictationServices::openMicrophoneSettings() { permissions_->openMicrophoneSettings(); }

QCoro::Task<bool> DesktopDictationServices::startSystemAudio() {
  // The worker holds its own reference to the capture. Capturing this instead would leave it with
  // a dangling pointer if the services were destroyed while start still runs.
  auto capture = systemAudio_;
  auto future = startOffMainThread([capture] { return capture->start(); });
  auto outcome = co_await future;
  // An error and a plain refusal both come back as false; the value may be read only without an
  // error.
  if (outcome.error) co_return false;
  co_return *outcome.value;
}

std::vector<float> DesktopDictationServices::drainSystemAudio() { return systemAudio_->drainSamples(); }

QCoro::Task<std::vector<float>> DesktopDictationServices::stopSystemAudio() {
  // As for the start, the worker keeps the capture alive until stop has returned.
  auto capture = systemAudio_;
  auto future = startOffMainThread([capture] { return capture->stop(); });
  auto outcome = co_await future;
  // Meeting audio is lost to the caller after an error: it gets an empty vector, as if nothing had
  // been recorded since the last drain.
  if (outcome.error) co_return std::vector<float>{};
  co_return std::move(*outcome.value);
}

QCoro::Task<SpeechServices::SpeechResult> DesktopDictationServices::transcribe(std::vector<float> samples,
                                                                               std::string languageCode) {
  // Samples are moved along the whole way, so a long recording is not copied here. Text crosses
  // between UTF-8 std::string and QString on the way in and out.
  auto task = parakeet_->transcribe(std::move(samples), QString::fromStdString(languageCode));
  ParakeetService::Transcription t = co_await task;
  co_return SpeechResult{t.text.toStdString(), t.ms};
}

QCoro::Task<> DesktopDictationServices::warmUpSpeech() {
  auto task = parakeet_->warmUpIfInstalled();
  co_await task;
}

// Only the ready state gives no reason. A model that is on disk but still loading does give one,
// and its wording depends on whether the files are there.
std::optional<std::string> DesktopDictationServices::speechNotReadyReason() const {
  if (parakeet_->state().kind == ParakeetService::State::Kind::ready) return std::nullopt;
  return ParakeetService::notReadyMessage(parakeet_->isDownloadedOnDisk()).toStdString();
}

bool DesktopDictationServices::speechModelMissing() const {
  const auto kind = parakeet_->state().kind;
  if (kind == ParakeetService::State::Kind::ready) return false;
  // A failed state counts as missing even with the files on disk. Otherwise the disk decides: idle
  // or loading with the files present gives false, and a download that is not yet complete on disk
  // gives true.
  return kind == ParakeetService::State::Kind::failed || !parakeet_->isDownloadedOnDisk();
}

SpeechServices::SpeechStatus DesktopDictationServices::speechStatus(double* progress) const {
  const auto& s = parakeet_->state();
  // Written for every state, not just while downloading, so the caller must look at the returned
  // status before using it; null skips it.
  if (progress) *progress = s.progress;
  using K = ParakeetService::State::Kind;
  switch (s.kind) {
    case K::idle: return SpeechStatus::idle;
    case K::missing: return SpeechStatus::missing;
    case K::downloading: return SpeechStatus::downloading;
    case K::loading: return SpeechStatus::loading;
    case K::ready: return SpeechStatus::ready;
    case K::failed: return SpeechStatus::failed;
  }
  // Reached only by a value outside the cases above. The switch has no default, so the compiler
  // can warn when a new state is added without a case.
  return SpeechStatus::idle;
}

QCoro::Task<llmcore::RefinementResult> DesktopDictationServices::refine(llmcore::RefineRequest request) {
  QFuture<llmcore::RefinementResult> future = llm_->refine(std::move(request));
  auto waiting = finishedServiceFuture(future);
  // The wait must come before result(), which would block the calling thread while the future is
  // unfinished.
  co_await waiting;
  co_return future.result();
}

void DesktopDictationServices::prefillRefinement(llmcore::PrefillRequest request) { llm_->prefill(std::move(request)); }

QCoro::Task<> DesktopDictationServices::warmUpRefiner(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary) {
  QFuture<void> future = llm_->warmUpIfCached(engine, std::move(dictionary));
  auto waiting = finishedServiceFuture(future);
  co_await waiting;
}

void DesktopDictationServices::watchCorrections(const std::string& pastedText,
                                                const std::optional<std::string>& targetBundleID,
                                                std::vector<DictionaryEntry> dictionary,
                                                std::function<void(std::string, std::string)> onCandidate) {
  // Unpacks the watcher's candidate into two strings, spoken form first and written form second,
  // so callers need not know the watcher's type. The order matters, as both have the same type.
  watcher_->watch(pastedText, targetBundleID, std::move(dictionary),
                  [onCandidate = std::move(onCandidate)](const PostPasteCorrectionWatcher::Candidate& c) {
                    onCandidate(c.spoken, c.written);
                  });
}

void DesktopDictationServices::cancelCorrectionWatch() { watcher_->cancel(); }

// Only stores the callbacks; listening begins with startHotkey. Installing first means that the
// first key press already finds its handler.
void DesktopDictationServices::installHotkey(std::function<void(GlobalHotkeyManager::Action)> onAction,
                                             std::function<bool()> isRecording) {
  hotkey_->onAction = std::move(onAction);
  hotkey_->isRecordingProvider = std::move(isRecording);
}

void DesktopDictationServices::setHotkeyChoice(HotkeyChoice choice) { hotkey_->setChoice(choice); }
void DesktopDictationServices::startHotkey() {
  // A second process must never answer the hotkey beside the running instance.
  if (isDesktopInputArmed()) hotkey_->start();
}
std::optional<std::string> DesktopDictationServices::desktopUnavailableReason() {
  // The qualifier selects the free function of the namespace. Without it the method would find its
  // own name first and call itself without end.
  return murvel::desktopUnavailableReason();
}

// Gives configuration lines only while the compositor's bindings are the chosen hotkey back end,
// and an empty list otherwise. The lines are built with the path of the running executable.
std::vector<std::string> DesktopDictationServices::compositorBindingLines(HotkeyChoice choice) {
  if (desktopBackends().choice().hotkey != desktop::HotkeyBackend::compositorBindings) return {};
  return CompositorBindingSource::swayConfigLines(choice, QCoreApplication::applicationFilePath().toStdString());
}

// The result is a copy of the choice as it is now. Its hotkey may differ after applyDesktopOptIns,
// so it should be asked for again then.
std::optional<desktop::BackendChoice> DesktopDictationServices::waylandBackends() {
  const DesktopBackends& b = desktopBackends();
  if (b.session().type != desktop::SessionType::wayland) return std::nullopt;
  return b.choice();
}

void DesktopDictationServices::applyDesktopOptIns(const desktop::OptIns& optIns) {
  // True comes back only when the hotkey's back end really changed. Opt-ins that lead to the same
  // back end as before are stored, but the running hotkey source is left alone.
  if (!desktopBackends().updateOptIns(optIns)) return;
  // The present source was made for the old back end, so it must be replaced before the
  // permissions are refreshed below.
  hotkey_->renewSource();
  // The start notice's reason follows the new hotkey.
  permissions_->refresh();
}

std::vector<std::string> DesktopDictationServices::technicalReportLines() {
  // ggml picks its CPU code by the CPU's features, and the variants round differently.
  const std::string variant = asr::loadedCpuVariant();
  return {desktopBackends().technicalLine(),
          "CPU-Variante (ggml): " + (variant.empty() ? std::string("keine") : variant)};
}

void DesktopDictationServices::clearHotkeyHoldState() { hotkey_->clearHoldState(); }

// These pointers are borrowed: they stay valid as long as this object lives, and the receiver must
// not delete them.
QObject* DesktopDictationServices::speechServiceObject() { return parakeet_.get(); }
QObject* DesktopDictationServices::languageModelServiceObject() { return llm_.get(); }
QObject* DesktopDictationServices::permissionsObject() { return permissions_.get(); }

// Holds one observer at a time: a new one replaces the last, and an empty function just ends the
// watch. The callback is told neither which of the three signals fired nor the new value, so it
// has to read the state itself. It is not called on registration.
void DesktopDictationServices::observeStatus(std::function<void()> onChange) {
  // The old connections go first; otherwise a second call would leave the earlier callback running
  // beside the new one.
  for (const auto& c : statusConnections_) QObject::disconnect(c);
  statusConnections_.clear();
  if (!onChange) return;
  // The sender is also the context object, so the callback runs in that object's thread and the
  // connection ends with it.
  statusConnections_.push_back(
      QObject::connect(parakeet_.get(), &ParakeetService::stateChanged, parakeet_.get(), onChange));
  statusConnections_.push_back(QObject::connect(
      permissions_.get(), &PermissionManager::microphoneAuthorizedChanged, permissions_.get(), onChange));
  statusConnections_.push_back(QObject::connect(
      permissions_.get(), &PermissionManager::accessibilityAuthorizedChanged, permissions_.get(), onChange));
}

// Nothing is cached here: each call looks up the autostart entry anew. Reader and setter must use
// the same bundle ID, or the setting would not show what was last set.
bool DesktopDictationServices::launchAtLoginEnabled() const {
  return XdgAutostart::forCurrentUser(quorvin::AppConfig::bundleID()).isEnabled();
}
void DesktopDictationServices::setLaunchAtLoginEnabled(bool enabled) {
  XdgAutostart::forCurrentUser(quorvin::AppConfig::bundleID()).setEnabled(enabled);
}

}  // namespace murvel
