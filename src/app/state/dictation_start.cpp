// Starting, cancelling and toggling a dictation, and the hotkey's actions.
#include <QPointer>

#include "app/services/service_error.h"
#include "app/state/meeting_state.h"
#include "app/state/murvel_app_state.h"
#include "core/log.h"

namespace murvel {

void MurvelAppState::handleHotkeyAction(HotkeyAction action) {
  switch (action.kind) {
    case HotkeyActionKind::startRecording: startDictation(action.handsFree); break;
    case HotkeyActionKind::stopRecording: stopAndProcessDictation(); break;
    case HotkeyActionKind::cancelRecording: cancelDictation(); break;
  }
}

void MurvelAppState::toggleDictation() {
  if (phase_.isRecording()) {
    stopAndProcessDictation();
    return;
  }
  if (phase_.isBusy()) return;
  startDictation(true);
}

void MurvelAppState::startDictation(bool handsFree) { startDictationAttempt(handsFree, true); }

void MurvelAppState::startDictationAttempt(bool handsFree, bool mayAskForMicrophone) {
  if (phase_.isBusy()) return;
  // The meeting records through the same microphone recorder; a dictation would end the
  // meeting's microphone channel.
  if (meetings_->isRecordingMeeting()) return;

  services_.output->cancelCorrectionWatch();
  hud_->cancelAutoHide();
  setHudDemoPinned(false);
  services_.platform->refreshPermissions();

  if (!services_.platform->microphoneAuthorized()) {
    // One request per start attempt. The probe connects to the sound server, which may
    // hang: it is awaited, and the start continues when it answers.
    if (mayAskForMicrophone) {
      auto asking = askForMicrophoneThenStart(handsFree);
      (void)asking;
      return;
    }
    setPhase(Phase::error(kSoundServerUnreachable));
    showHud();
    scheduleAutoHide(3.5);
    return;
  }

  const MurvelSettings& settings = workspace_.settings;
  if (settings.muteAudioWhileRecording) mutedOutputSink_ = services_.audio->muteOutputIfNeeded();

  // The microphone first: the context queries ask other programs over AT-SPI and may take
  // their time-outs, and the user speaks from the press on.
  try {
    services_.audio->startRecorder(settings.preferredInputDeviceUID);
  } catch (const std::exception& e) {
    logEvent("dictation.recorder_failed", failureFields(e));
    unmuteIfMuted();
    setPhase(Phase::error(e.what()));
    showHud();
    scheduleAutoHide(3.0);
    return;
  }

  ActiveAppSnapshot snapshot = services_.context->captureContext(settings.enableCommandMode);
  capturedSnapshot_ = snapshot;
  ResolvedMode resolved = workspace_.resolvedMode(snapshot.bundleID, snapshot.windowTitle);
  setActiveAppName(snapshot.appName);
  setActiveModeName(resolved.mode.name);
  setActiveIsCommandMode(settings.enableCommandMode && snapshot.hasSelectedText());
  // The refinement prompt up to the spoken words is known now; the model processes it
  // while the user speaks.
  services_.refinement->prefillRefinement(
      {snapshot.selectedText, resolved.mode, snapshot.appName, settings, workspace_.dictionary});

  ++dictationSerial_;
  setRecordingElapsed(0);
  setSpectrumBars(std::vector<float>(28, 0.08f));
  // Without a speech model the press says so at once; the recording is kept for later.
  setPhase(Phase::recording(handsFree, services_.speech->speechModelMissing()));
  if (settings.playSoundCues && !mutedOutputSink_) services_.audio->playCue(AudioServices::Cue::start);
  committedSentenceChunks_.clear();
  committedRawChunks_.clear();
  inFlightSentenceCommit_.reset();
  uncommittedLiveAudio_.clear();
  drainedAudio_.clear();
  liveStreamTargetBundleID_ = snapshot.bundleID;
  liveStreamBegun_ = false;
  if (settings.enableLiveStreamingInsert && settings.autoPaste && !activeIsCommandMode_) {
    services_.output->beginLiveStream(settings.restoreClipboard);
    liveStreamBegun_ = true;
  }
  showHud();
  startSentencePauseStreamingLoop();
}

QCoro::Task<> MurvelAppState::askForMicrophoneThenStart(bool handsFree) {
  if (microphoneStart_) co_return;  // the press before is still being answered
  microphoneStart_ = MicrophoneStart::wanted;
  QPointer<MurvelAppState> self(this);
  std::shared_ptr<PlatformServices> platform = services_.platform;
  auto request = platform->requestMicrophoneOffThread();
  co_await std::move(request);
  if (!self) co_return;
  const std::optional<MicrophoneStart> start = std::exchange(self->microphoneStart_, std::nullopt);
  // A hold released (or a cancel) meanwhile ends the dictation before it began.
  if (start != MicrophoneStart::wanted) co_return;
  self->startDictationAttempt(handsFree, false);
}

void MurvelAppState::withdrawMicrophoneStart() {
  if (microphoneStart_) microphoneStart_ = MicrophoneStart::withdrawn;
}

void MurvelAppState::unmuteIfMuted() {
  if (!mutedOutputSink_) return;
  std::string sink = std::move(*mutedOutputSink_);
  mutedOutputSink_.reset();
  services_.audio->unmuteOutput(sink);
}

void MurvelAppState::cancelDictation() {
  withdrawMicrophoneStart();
  if (!phase_.isRecording()) return;
  if (livePreviewTask_) {
    livePreviewTask_->cancel();
    livePreviewTask_.reset();
  }
  // A sentence still being recognised must not be pasted after the cancel, and the user
  // gets the clipboard back that the live stream saved.
  if (inFlightSentenceCommit_) {
    inFlightSentenceCommit_->cancel();
    inFlightSentenceCommit_.reset();
  }
  services_.audio->stopRecorder();
  unmuteIfMuted();
  services_.platform->clearHotkeyHoldState();
  capturedSnapshot_.reset();
  if (liveStreamBegun_) {
    services_.output->endLiveStream(workspace_.settings.restoreClipboard);
    liveStreamBegun_ = false;
  }
  uncommittedLiveAudio_.clear();
  drainedAudio_.clear();
  if (workspace_.settings.playSoundCues) services_.audio->playCue(AudioServices::Cue::cancel);
  setPhase(Phase::idle());
  hideHud();
}

}  // namespace murvel
