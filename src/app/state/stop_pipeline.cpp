// Stopping a dictation: the recorder's audio goes through the voice gate, recognition
// and refinement, is inserted after the live sentences, archived and recorded in the
// history, and the HUD shows the outcome.
#include "app/services/service_error.h"
#include "app/state/dictation_rules.h"
#include "app/state/dictation_state.h"
#include "app/state/refine_or_nothing.h"
#include "core/log.h"
#include "core/text/fast_cleaner.h"

namespace murvel {

void DictationState::stopAndProcessDictation() {
  // Runs before the phase check, so a stop that arrives while nothing is recording still withdraws
  // a microphone start.
  withdrawMicrophoneStart();
  if (!phase().isRecording()) return;
  if (livePreviewTask_) {
    // Cancelling only sets a flag that the preview loop sees when it next resumes; the reset drops
    // this object's handle, not the loop itself.
    livePreviewTask_->cancel();
    livePreviewTask_.reset();
  }
  services().platform->clearHotkeyHoldState();
  // The phase leaves recording before the pipeline starts, so a second stop during the pipeline
  // returns at the check above.
  links_.setPhase(Phase::transcribing());
  links_.showHud();

  // The live values are fixed at the moment of the stop and passed by value, because the pipeline
  // runs on after this method returns and its task is dropped.
  auto pipeline = runPipeline(liveValues());
  (void)pipeline;
}

// Moves everything the dictation gathered out of the members, so the next one starts empty. The
// clear() after each move matters: a moved-from vector is valid, but its content isn't specified.
// The archive gets the whole audio, what was drained during the recording and then the rest: 48000
// drained samples and a rest of 16000 give 64000, or 4 s at 16 kHz.
DictationState::StoppedDictation DictationState::takeStoppedDictation(std::vector<float> rest, double duration) {
  StoppedDictation stopped;
  stopped.duration = duration;
  stopped.live = LiveSentences{std::move(committedSentenceChunks_), std::move(committedRawChunks_)};
  committedSentenceChunks_.clear();
  committedRawChunks_.clear();
  stopped.hadLiveStream = liveStreamBegun_;
  liveStreamBegun_ = false;
  stopped.kept = std::move(uncommittedLiveAudio_);
  uncommittedLiveAudio_.clear();
  stopped.archived = std::move(drainedAudio_);
  drainedAudio_.clear();
  // The rest is copied into the archive before the line below moves it away.
  stopped.archived.insert(stopped.archived.end(), rest.begin(), rest.end());
  stopped.rest = std::move(rest);
  return stopped;
}

// Closes a dictation whose last part gave no text. Sentences inserted live are still recorded,
// with nothing added to them. A stream that began without any such sentence is only closed,
// without restoring the clipboard and without a record. With neither, nothing happens.
void DictationState::endWithoutFurtherText(const LiveValues& values, const StoppedDictation& stopped,
                                           bool restoreClipboard, std::int64_t asrMs) {
  if (stopped.hasLive()) {
    services().output->endLiveStream(restoreClipboard);
    insertRecord(dictationRecord(values, stopped, asrMs, nullptr));
  } else if (stopped.hadLiveStream) {
    services().output->endLiveStream(false);
  }
}

llmcore::RefineRequest DictationState::refineRequest(const LiveValues& values, const LiveSentences& live,
                                                     std::string transcript, const MurvelSettings& settings) const {
  llmcore::RefineRequest request;
  request.rawTranscript = std::move(transcript);
  request.selectedText = values.snapshot.selectedText;
  request.mode = values.mode;
  request.appName = values.snapshot.appName;
  request.settings = settings;
  request.dictionary = workspace().dictionary;
  request.snippets = workspace().snippets;
  if (!live.chunks.empty())
    request.previousContext = dictation::recentCommittedContext(live.chunks, dictation::kContextCharacters);
  return request;
}

// Builds the history record from the live sentences and, if `added` is given, the text of the stop
// as their last chunk. Raw and final chunks grow together, so both texts cover the same speech.
// Without `added`, the refinement time is 0 and the engine name comes from the current settings,
// since no refinement result exists to name one.
DictationRecord DictationState::dictationRecord(const LiveValues& values, const StoppedDictation& stopped,
                                                std::int64_t asrMs, const StopText* added) const {
  std::vector<std::string> rawChunks = stopped.live.rawChunks;
  std::vector<std::string> finalChunks = stopped.live.chunks;
  if (added) {
    rawChunks.push_back(added->speech.text);
    finalChunks.push_back(added->inserted);
  }
  DictationRecord record;
  record.id = Uuid::random();
  record.createdAt = std::chrono::system_clock::now();
  record.rawText = dictation::joinWithSpaces(rawChunks);
  record.finalText = dictation::joinWithSpaces(finalChunks);
  record.modeID = values.mode.id;
  record.modeName = values.mode.name;
  record.appName = values.snapshot.appName;
  record.appBundleID = values.snapshot.bundleID;
  record.audioDurationSeconds = stopped.duration;
  record.asrMs = asrMs;
  record.llmMs = added ? added->refined.llmMs : 0;
  record.engineName =
      added ? added->refined.usedEngineName : std::string(displayName(workspace().settings.activeEngine));
  record.wasCommandMode = added && added->refined.wasCommandMode;
  record.selectedInput = values.snapshot.selectedText;
  return record;
}

void DictationState::insertRecord(DictationRecord record) {
  workspace().insertDictation(std::move(record));
  recordEdited();
}

// Runs the stop from the recorder to the history. Each step that ends the dictation early has
// already set the phase and closed the live stream, so this coroutine just returns. After each
// co_await it checks `self` first, because the object may have been destroyed while it was
// suspended.
QCoro::Task<> DictationState::runPipeline(LiveValues values) {
  QPointer<DictationState> self(this);
  auto finishing = finishRecording();
  std::optional<StoppedDictation> stopped = co_await finishing;
  if (!self || !stopped) co_return;
  // One copy of the settings serves the steps below, so a change made during recognition or
  // refinement doesn't alter how this dictation is inserted, archived or shown.
  const MurvelSettings settings = workspace().settings;
  if (endIfTooShort(values, *stopped, settings)) co_return;

  // recogniseRest takes its arguments by reference; they live in this coroutine's frame, which
  // stays suspended until it has finished.
  auto recognising = recogniseRest(values, *stopped, settings);
  std::optional<SpeechServices::SpeechResult> speech = co_await recognising;
  // An empty result means the outcome is already on the HUD or the object is gone; silence comes
  // back as a result with empty text instead.
  if (!self || !speech) co_return;
  if (endIfNoSpeech(values, *stopped, *speech, settings)) co_return;

  links_.setPhase(Phase::refining(std::string(displayName(settings.activeEngine))));
  auto refinement = refineOrNothing(services().refinement.get(), refineRequest(values, stopped->live, speech->text, settings));
  llmcore::RefinementResult refined = co_await refinement;
  if (!self) co_return;
  // The recognised text isn't put in place of an empty refinement: the live sentences are
  // recorded, if there are any, and the HUD shows the error.
  if (refined.text.empty()) {
    endWithoutFurtherText(values, *stopped, settings.restoreClipboard, speech->ms);
    links_.setPhase(Phase::error(kNoResult));
    links_.scheduleAutoHide(2.0);
    co_return;
  }
  insertStopText(values, *stopped, *speech, refined, settings);
}

QCoro::Task<std::optional<DictationState::StoppedDictation>> DictationState::finishRecording() {
  QPointer<DictationState> self(this);
  // The recorder keeps running for this delay, so sound from just after the stop is still
  // captured.
  co_await sleepFor(*context_.scheduler, kStopSettle);
  if (!self) co_return std::nullopt;

  // Read before the recorder stops; recogniseRest passes it to the voice gate later.
  const float noiseFloor = services().audio->noiseFloorRMS();
  AudioServices::RecorderStop recorder = services().audio->stopRecorder();
  unmuteIfMuted();
  if (inFlightSentenceCommit_) {
    // A sentence commit still at work must end before takeStoppedDictation empties the live lists,
    // or the two would handle the same dictation at once. The local handle keeps the task alive
    // while it is awaited, even if the member is reset meanwhile.
    StateTaskHandle commit = inFlightSentenceCommit_;
    co_await commit->finished();
    if (!self) co_return std::nullopt;
    inFlightSentenceCommit_.reset();
  }
  // The recorder has stopped by now, so the cue can't end up in the recording.
  if (workspace().settings.playSoundCues) services().audio->playCue(AudioServices::Cue::stop);

  StoppedDictation stopped = takeStoppedDictation(std::move(recorder.samples), recorder.duration);
  stopped.noiseFloor = noiseFloor;
  co_return stopped;
}

// Judges the total duration together with the samples still to be recognised, kept and rest, not
// the archived audio. With live sentences the dictation ends as done with their text; without them
// the HUD just closes, with no error.
bool DictationState::endIfTooShort(const LiveValues& values, const StoppedDictation& stopped,
                                   const MurvelSettings& settings) {
  if (!dictation::isTooShort(stopped.duration, stopped.kept.size() + stopped.rest.size())) return false;
  endWithoutFurtherText(values, stopped, settings.restoreClipboard, 0);
  if (stopped.hasLive()) {
    links_.setPhase(Phase::done(dictation::joinWithSpaces(stopped.live.chunks), 0, true));
    links_.scheduleAutoHide(2.0);
  } else {
    links_.setPhase(Phase::idle());
    links_.hideHud();
  }
  return true;
}

QCoro::Task<std::optional<SpeechServices::SpeechResult>> DictationState::recogniseRest(const LiveValues& values,
                                                                                       StoppedDictation& stopped,
                                                                                       const MurvelSettings& settings) {
  // The kept words passed the gate already: only the rest is judged, so a quiet rest
  // neither drops nor dilutes them.
  audio::VoiceGateResult gate = services().audio->applyVoiceGate(stopped.rest, stopped.noiseFloor);
  // Empties stopped.kept, so its size must be read before this point, as endIfTooShort does.
  std::vector<float> gated = std::move(stopped.kept);
  if (gate.hasNearFieldSpeech) gated.insert(gated.end(), gate.samples.begin(), gate.samples.end());
  // Too little audio skips the recogniser and returns an empty text, which endIfNoSpeech then
  // handles. With nothing kept and no near-field speech in the rest, `gated` holds 0 samples and
  // ends here.
  if (gated.size() < dictation::kMinGatedStopSamples) co_return SpeechServices::SpeechResult{};

  QPointer<DictationState> self(this);
  SpeechServices::SpeechResult speech;
  std::string failure;
  LogFields reason;
  bool failed = false;
  try {
    auto transcription = services().speech->transcribe(std::move(gated), values.languageCode);
    speech = co_await transcription;
  } catch (const std::exception& e) {
    // The handler only collects the failure. Reacting to it needs members, and those may be used
    // only after the check of `self` below, which covers success and failure alike.
    failed = true;
    failure = e.what();
    reason = failureFields(e);
  }
  if (!self) co_return std::nullopt;
  if (failed) {
    logEvent("dictation.transcription_failed", std::move(reason));
    // No model to recognise it with: the speech is kept, not lost.
    if (services().speech->speechModelMissing()) {
      keepForLaterRecognition(values, stopped, settings.restoreClipboard);
      co_return std::nullopt;
    }
    endWithoutFurtherText(values, stopped, settings.restoreClipboard, 0);
    links_.setPhase(Phase::error(failure));
    links_.scheduleAutoHide(3.5);
    co_return std::nullopt;
  }
  co_return speech;
}

// Unlike endWithoutFurtherText, this inserts a record even when no sentence was inserted live,
// since the audio is what has to be kept. If saving the audio fails, the record is still inserted,
// without a file name.
void DictationState::keepForLaterRecognition(const LiveValues& values, const StoppedDictation& stopped,
                                             bool restoreClipboard) {
  if (stopped.hadLiveStream) services().output->endLiveStream(restoreClipboard);
  // The speech is the user's: it stays with its audio, whatever the retention, until a
  // re-processing with the model gives it its text.
  DictationRecord record = dictationRecord(values, stopped, 0, nullptr);
  try {
    record.audioFileName = context_.workspace->audioArchive().savePCM16kMono(stopped.archived, record.id);
  } catch (const std::exception& e) {
    logEvent("dictation.archive_failed", failureFields(e));
  }
  insertRecord(std::move(record));
  links_.setPhase(Phase::error(kSpeechModelMissingKept));
  links_.scheduleAutoHide(4.0);
}

bool DictationState::endIfNoSpeech(const LiveValues& values, const StoppedDictation& stopped,
                                   const SpeechServices::SpeechResult& speech, const MurvelSettings& settings) {
  // Recognised noise counts like an empty text, so neither reaches the refinement.
  if (!speech.text.empty() && !FastCleaner::isNoiseOrNonSpeech(speech.text)) return false;
  if (stopped.hasLive()) {
    endWithoutFurtherText(values, stopped, settings.restoreClipboard, speech.ms);
    links_.setPhase(Phase::done(dictation::joinWithSpaces(stopped.live.chunks), static_cast<int>(speech.ms), true));
    links_.scheduleAutoHide(2.0);
  } else {
    services().output->endLiveStream(settings.restoreClipboard);
    links_.setPhase(Phase::error(kNoSpeech));
    links_.scheduleAutoHide(1.5);
  }
  return true;
}

// Inserts the refined text after the live sentences, closes the live stream, then records and
// shows the result. The separator goes only into the injected text: dictationRecord joins the
// chunks with spaces itself, so added.inserted stays without it.
void DictationState::insertStopText(const LiveValues& values, const StoppedDictation& stopped,
                                    const SpeechServices::SpeechResult& speech,
                                    const llmcore::RefinementResult& refined, const MurvelSettings& settings) {
  const bool hasLive = stopped.hasLive();
  StopText added{speech, refined, dictation::normalizeChunkSpacing(refined.text)};
  const std::string separator = dictation::sentenceJoinSeparator(stopped.live.chunks, added.inserted);
  // With live sentences the clipboard is restored by endLiveStream below, not by this call; two
  // restores would compete for the same clipboard.
  InsertionOutcome outcome = services().output->inject(separator + added.inserted, settings.autoPaste,
                                                      hasLive ? false : settings.restoreClipboard);
  const bool pasted = outcome == InsertionOutcome::pasted;
  // A text that was only copied stays on the clipboard for the user to paste.
  if (hasLive)
    services().output->endLiveStream(settings.restoreClipboard && pasted);
  else if (stopped.hadLiveStream)
    services().output->endLiveStream(false);  // nothing was pasted live: drop the saved copy

  archiveAndInsert(dictationRecord(values, stopped, speech.ms, &added), stopped.archived, settings.audioRetention);
  showInsertedResult(values, refined, speech.ms, outcome, settings);
}

void DictationState::archiveAndInsert(DictationRecord record, const std::vector<float>& audio,
                                      AudioRetentionPolicy retention) {
  // The id was set in dictationRecord, so the audio can be saved under it before the record is
  // inserted.
  if (retention != AudioRetentionPolicy::never) {
    try {
      record.audioFileName = context_.workspace->audioArchive().savePCM16kMono(audio, record.id);
    } catch (const std::exception& e) {
      // The record is kept without audio.
      logEvent("dictation.archive_failed", failureFields(e));
    }
  }
  insertRecord(std::move(record));
}

void DictationState::showInsertedResult(const LiveValues& values, const llmcore::RefinementResult& refined,
                                        std::int64_t asrMs, InsertionOutcome outcome, const MurvelSettings& settings) {
  const bool pasted = outcome == InsertionOutcome::pasted;
  const int totalMs = static_cast<int>(asrMs + refined.llmMs);
  // The HUD says where the text went: into the field, onto the clipboard, or only into the
  // history (the record was saved before).
  Phase done = outcome == InsertionOutcome::notPlaced ? Phase::doneInHistoryOnly(refined.text, totalMs)
                                                           : Phase::done(refined.text, totalMs, pasted);
  // A copied text is pasted with that application's own key.
  done.targetAppID = values.snapshot.bundleID.value_or(std::string());
  links_.setPhase(done);
  // Corrections are watched only where the field holds the user's own words. After a command or a
  // translation, an edit says little about how a spoken word should be written.
  if (pasted && !refined.wasCommandMode && settings.outputLanguage.isSameAsSpoken()) {
    // The callback may come long after this method, when the object is already gone.
    QPointer<DictationState> self(this);
    services().output->watchCorrections(refined.text, values.snapshot.bundleID, workspace().dictionary,
                                       [self](std::string spoken, std::string written) {
                                         if (self) self->onCorrectionCandidate(std::move(spoken), std::move(written));
                                       });
  }
  if (settings.playSoundCues) services().audio->playCue(AudioServices::Cue::success);
  links_.scheduleAutoHide(1.9);
}

void DictationState::onCorrectionCandidate(std::string spoken, std::string written) {
  // During a running dictation the candidate is dropped, not queued, so the offer can't replace
  // that dictation's phase.
  if (phase().isBusy()) return;
  // Must come before the next line, which moves both strings away.
  offerLearnedWord(spoken, written);
  links_.setPhase(Phase::learnSuggestion(std::move(spoken), std::move(written)));
  links_.showHud();
  links_.scheduleAutoHide(8.5);
}

}  // namespace murvel
