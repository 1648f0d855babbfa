// Stopping a dictation: the recorder's audio goes through the voice gate, recognition
// and refinement, is inserted after the live sentences, archived and recorded in the
// history, and the HUD shows the outcome.
#include "app/engine/service_error.h"
#include "app/state/dictation_rules.h"
#include "app/state/murvel_app_state.h"
#include "core/log.h"
#include "core/text/fast_cleaner.h"

namespace murvel {

void MurvelAppState::stopAndProcessDictation() {
  if (!phase_.isRecording()) return;
  if (livePreviewTask_) {
    livePreviewTask_->cancel();
    livePreviewTask_.reset();
  }
  services_->clearHotkeyHoldState();
  setPhase(Phase::transcribing());
  showHud();

  LiveValues values;
  values.serial = dictationSerial_;
  values.snapshot = capturedSnapshot_.value_or(ActiveAppSnapshot{});
  values.mode = workspace_.resolvedMode(values.snapshot.bundleID, values.snapshot.windowTitle).mode;
  values.languageCode = std::string(isoCode(workspace_.settings.language));
  auto pipeline = runPipeline(std::move(values));
  (void)pipeline;
}

void MurvelAppState::recordLiveSentencesOnly(const LiveValues& values, const LiveSentences& live, double duration,
                                             std::int64_t asrMs) {
  DictationRecord record;
  record.id = Uuid::random();
  record.createdAt = std::chrono::system_clock::now();
  record.rawText = dictation::joinWithSpaces(live.rawChunks);
  record.finalText = dictation::joinWithSpaces(live.chunks);
  record.modeID = values.mode.id;
  record.modeName = values.mode.name;
  record.appName = values.snapshot.appName;
  record.appBundleID = values.snapshot.bundleID;
  record.audioDurationSeconds = duration;
  record.asrMs = asrMs;
  record.llmMs = 0;
  record.engineName = std::string(displayName(workspace_.settings.activeEngine));
  record.wasCommandMode = false;
  record.selectedInput = values.snapshot.selectedText;
  workspace_.insertDictation(std::move(record));
  saveWorkspace();
  workspaceEdited();
}

QCoro::Task<> MurvelAppState::runPipeline(LiveValues values) {
  QPointer<MurvelAppState> self(this);
  co_await sleepFor(*scheduler_, kStopSettle);
  if (!self) co_return;

  const float noiseFloor = services_->noiseFloorRMS();
  DictationServices::RecorderStop stopped = services_->stopRecorder();
  unmuteIfMuted();
  if (inFlightSentenceCommit_) {
    StateTaskHandle commit = inFlightSentenceCommit_;
    co_await commit->finished();
    if (!self) co_return;
    inFlightSentenceCommit_.reset();
  }
  const MurvelSettings settings = workspace_.settings;
  if (settings.playSoundCues) services_->playCue(DictationServices::Cue::stop);

  // The sentences inserted live belong to this dictation whatever happens to the rest.
  LiveSentences live{std::move(committedSentenceChunks_), std::move(committedRawChunks_)};
  committedSentenceChunks_.clear();
  committedRawChunks_.clear();
  const bool hadLiveStream = liveStreamBegun_;
  liveStreamBegun_ = false;
  // What to recognise: live audio that was never inserted, then the rest of the recording.
  std::vector<float> kept = std::move(uncommittedLiveAudio_);
  uncommittedLiveAudio_.clear();
  // What to archive: the whole recording.
  std::vector<float> archived = std::move(drainedAudio_);
  drainedAudio_.clear();
  archived.insert(archived.end(), stopped.samples.begin(), stopped.samples.end());
  const bool hasLive = !live.chunks.empty();

  auto endWithLiveSentences = [&](std::int64_t asrMs) {
    services_->endLiveStream(settings.restoreClipboard);
    recordLiveSentencesOnly(values, live, stopped.duration, asrMs);
  };

  if (dictation::isTooShort(stopped.duration, kept.size() + stopped.samples.size())) {
    if (hasLive) {
      endWithLiveSentences(0);
      setPhase(Phase::done(dictation::joinWithSpaces(live.chunks), 0, true));
      scheduleAutoHide(2.0);
    } else {
      if (hadLiveStream) services_->endLiveStream(false);
      setPhase(Phase::idle());
      hideHud();
    }
    co_return;
  }

  // The kept words passed the gate already: only the rest is judged, so a quiet rest
  // neither drops nor dilutes them.
  audio::VoiceGateResult gate = services_->applyVoiceGate(stopped.samples, noiseFloor);
  const bool hasSpeech = !kept.empty() || gate.hasNearFieldSpeech;
  std::vector<float> gated = std::move(kept);
  if (gate.hasNearFieldSpeech) gated.insert(gated.end(), gate.samples.begin(), gate.samples.end());
  DictationServices::SpeechResult speech;
  if (hasSpeech && gated.size() >= dictation::kMinGatedStopSamples) {
    std::string failure;
    LogFields reason;
    bool failed = false;
    try {
      auto transcription = services_->transcribe(std::move(gated), values.languageCode);
      speech = co_await transcription;
    } catch (const std::exception& e) {
      failed = true;
      failure = e.what();
      reason = failureFields(e);
    }
    if (!self) co_return;
    if (failed) {
      logEvent("dictation.transcription_failed", std::move(reason));
      if (hasLive)
        endWithLiveSentences(0);
      else if (hadLiveStream)
        services_->endLiveStream(false);
      setPhase(Phase::error(failure));
      scheduleAutoHide(3.5);
      co_return;
    }
  }

  if (speech.text.empty() || FastCleaner::isNoiseOrNonSpeech(speech.text)) {
    if (hasLive) {
      endWithLiveSentences(speech.ms);
      setPhase(Phase::done(dictation::joinWithSpaces(live.chunks), static_cast<int>(speech.ms), true));
      scheduleAutoHide(2.0);
    } else {
      services_->endLiveStream(settings.restoreClipboard);
      setPhase(Phase::error(kNoSpeech));
      scheduleAutoHide(1.5);
    }
    co_return;
  }

  setPhase(Phase::refining(std::string(displayName(settings.activeEngine))));
  llmcore::RefineRequest request;
  request.rawTranscript = speech.text;
  request.selectedText = values.snapshot.selectedText;
  request.mode = values.mode;
  request.appName = values.snapshot.appName;
  request.settings = settings;
  request.dictionary = workspace_.dictionary;
  request.snippets = workspace_.snippets;
  if (hasLive) request.previousContext = dictation::recentCommittedContext(live.chunks, dictation::kContextCharacters);
  llmcore::RefinementResult refined;
  try {
    auto refinement = services_->refine(std::move(request));
    refined = co_await refinement;
  } catch (const std::exception&) {
    // The language-model service went away without an answer: no result, and the
    // dictation still ends so that the next one can start.
    refined = {};
  }
  if (!self) co_return;

  if (refined.text.empty()) {
    if (hasLive)
      endWithLiveSentences(speech.ms);
    else if (hadLiveStream)
      services_->endLiveStream(false);
    setPhase(Phase::error(kNoResult));
    scheduleAutoHide(2.0);
    co_return;
  }

  const std::string normalized = dictation::normalizeChunkSpacing(refined.text);
  const std::string separator = dictation::sentenceJoinSeparator(live.chunks, normalized);
  TextInjector::Outcome outcome =
      services_->inject(separator + normalized, settings.autoPaste, hasLive ? false : settings.restoreClipboard);
  // A text that was only copied stays on the clipboard for the user to paste.
  if (hasLive)
    services_->endLiveStream(settings.restoreClipboard && outcome == TextInjector::Outcome::pasted);
  else if (hadLiveStream)
    services_->endLiveStream(false);  // nothing was pasted live: drop the saved copy

  DictationRecord record;
  record.id = Uuid::random();
  if (settings.audioRetention != AudioRetentionPolicy::never) {
    try {
      record.audioFileName = audioArchive_.savePCM16kMono(archived, record.id);
    } catch (const std::exception& e) {
      // The record is kept without audio.
      logEvent("dictation.archive_failed", failureFields(e));
    }
  }
  record.createdAt = std::chrono::system_clock::now();
  std::vector<std::string> raws = live.rawChunks;
  raws.push_back(speech.text);
  std::vector<std::string> finals = live.chunks;
  finals.push_back(normalized);
  record.rawText = dictation::joinWithSpaces(raws);
  record.finalText = dictation::joinWithSpaces(finals);
  record.modeID = values.mode.id;
  record.modeName = values.mode.name;
  record.appName = values.snapshot.appName;
  record.appBundleID = values.snapshot.bundleID;
  record.audioDurationSeconds = stopped.duration;
  record.asrMs = speech.ms;
  record.llmMs = refined.llmMs;
  record.engineName = refined.usedEngineName;
  record.wasCommandMode = refined.wasCommandMode;
  record.selectedInput = values.snapshot.selectedText;
  workspace_.insertDictation(std::move(record));
  saveWorkspace();
  workspaceEdited();

  const bool pasted = outcome == TextInjector::Outcome::pasted;
  setPhase(Phase::done(refined.text, static_cast<int>(speech.ms + refined.llmMs), pasted));
  if (pasted && !refined.wasCommandMode && settings.outputLanguage.isSameAsSpoken()) {
    services_->watchCorrections(refined.text, values.snapshot.bundleID, workspace_.dictionary,
                                [self](std::string spoken, std::string written) {
                                  if (self) self->onCorrectionCandidate(std::move(spoken), std::move(written));
                                });
  }
  if (settings.playSoundCues) services_->playCue(DictationServices::Cue::success);
  scheduleAutoHide(1.9);
}

void MurvelAppState::onCorrectionCandidate(std::string spoken, std::string written) {
  if (phase_.isBusy()) return;
  setPendingLearnedWord(LearnedWord{spoken, written});
  setPhase(Phase::learnSuggestion(std::move(spoken), std::move(written)));
  showHud();
  scheduleAutoHide(8.5);
}

}  // namespace murvel
