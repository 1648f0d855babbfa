// Starting and cancelling a dictation.
#include <QPointer>

#include "app/services/service_error.h"
#include "app/state/dictation_state.h"
#include "core/log.h"

namespace murvel {

void DictationState::startDictation(bool handsFree) { startDictationAttempt(handsFree, true); }

void DictationState::startDictationAttempt(bool handsFree, bool mayAskForMicrophone) {
  if (phase().isBusy()) return;
  // The meeting records through the same microphone recorder; a dictation would end the
  // meeting's microphone channel.
  if (links_.meetingRecording()) return;

  services().output->cancelCorrectionWatch();
  links_.claimHud();
  services().platform->refreshPermissions();

  if (!services().platform->microphoneAuthorized()) {
    // One request per start attempt. The probe connects to the sound server, which may
    // hang: it is awaited, and the start continues when it answers.
    if (mayAskForMicrophone) {
      auto asking = askForMicrophoneThenStart(handsFree);
      (void)asking;
      return;
    }
    links_.setPhase(Phase::error(kSoundServerUnreachable));
    links_.showHud();
    links_.scheduleAutoHide(3.5);
    return;
  }

  const MurvelSettings& settings = workspace().settings;
  if (settings.muteAudioWhileRecording) mutedOutputSink_ = services().audio->muteOutputIfNeeded();

  // The microphone first: the context queries ask other programs over AT-SPI and may take
  // their time-outs, and the user speaks from the press on.
  try {
    services().audio->startRecorder(settings.preferredInputDeviceUID);
  } catch (const std::exception& e) {
    logEvent("dictation.recorder_failed", failureFields(e));
    unmuteIfMuted();
    links_.setPhase(Phase::error(e.what()));
    links_.showHud();
    links_.scheduleAutoHide(3.0);
    return;
  }

  ActiveAppSnapshot snapshot = services().context->captureContext(settings.enableCommandMode);
  capturedSnapshot_ = snapshot;
  ResolvedMode resolved = workspace().resolvedMode(snapshot.bundleID, snapshot.windowTitle);
  setActiveAppName(snapshot.appName);
  setActiveModeName(resolved.mode.name);
  setActiveIsCommandMode(settings.enableCommandMode && snapshot.hasSelectedText());
  // The refinement prompt up to the spoken words is known now; the model processes it
  // while the user speaks.
  services().refinement->prefillRefinement(
      {snapshot.selectedText, resolved.mode, snapshot.appName, settings, workspace().dictionary});

  ++serial_;
  setRecordingElapsed(0);
  setSpectrumBars(std::vector<float>(kBarCount, kRestingBar));
  // Without a speech model the press says so at once; the recording is kept for later.
  links_.setPhase(Phase::recording(handsFree, services().speech->speechModelMissing()));
  if (settings.playSoundCues && !mutedOutputSink_) services().audio->playCue(AudioServices::Cue::start);
  committedSentenceChunks_.clear();
  committedRawChunks_.clear();
  inFlightSentenceCommit_.reset();
  uncommittedLiveAudio_.clear();
  drainedAudio_.clear();
  liveStreamTargetBundleID_ = snapshot.bundleID;
  liveStreamBegun_ = false;
  if (settings.enableLiveStreamingInsert && settings.autoPaste && !activeIsCommandMode_) {
    services().output->beginLiveStream(settings.restoreClipboard);
    liveStreamBegun_ = true;
  }
  links_.showHud();
  startSentencePauseStreamingLoop();
}

QCoro::Task<> DictationState::askForMicrophoneThenStart(bool handsFree) {
  if (microphoneStart_) co_return;  // the press before is still being answered
  microphoneStart_ = MicrophoneStart::wanted;
  QPointer<DictationState> self(this);
  std::shared_ptr<PlatformServices> platform = services().platform;
  auto request = platform->requestMicrophoneOffThread();
  co_await std::move(request);
  if (!self) co_return;
  const std::optional<MicrophoneStart> start = std::exchange(self->microphoneStart_, std::nullopt);
  // A hold released (or a cancel) meanwhile ends the dictation before it began.
  if (start != MicrophoneStart::wanted) co_return;
  self->startDictationAttempt(handsFree, false);
}

void DictationState::withdrawMicrophoneStart() {
  if (microphoneStart_) microphoneStart_ = MicrophoneStart::withdrawn;
}

void DictationState::unmuteIfMuted() {
  if (!mutedOutputSink_) return;
  std::string sink = std::move(*mutedOutputSink_);
  mutedOutputSink_.reset();
  services().audio->unmuteOutput(sink);
}

void DictationState::cancelDictation() {
  withdrawMicrophoneStart();
  if (!phase().isRecording()) return;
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
  services().audio->stopRecorder();
  unmuteIfMuted();
  services().platform->clearHotkeyHoldState();
  capturedSnapshot_.reset();
  if (liveStreamBegun_) {
    services().output->endLiveStream(workspace().settings.restoreClipboard);
    liveStreamBegun_ = false;
  }
  uncommittedLiveAudio_.clear();
  drainedAudio_.clear();
  if (workspace().settings.playSoundCues) services().audio->playCue(AudioServices::Cue::cancel);
  links_.setPhase(Phase::idle());
  links_.hideHud();
}

}  // namespace murvel
