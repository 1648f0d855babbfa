// Live sentence insertion: while the user keeps talking, each finished sentence is
// recognised, refined and pasted at a speech pause, as long as the application the
// dictation started in is still in front.
#include "app/state/dictation_rules.h"
#include "app/state/dictation_state.h"
#include "core/text/fast_cleaner.h"

namespace murvel {

void DictationState::startSentencePauseStreamingLoop() {
  if (livePreviewTask_) {
    livePreviewTask_->cancel();
    livePreviewTask_.reset();
  }
  const MurvelSettings& settings = workspace().settings;
  if (!settings.enableLiveStreamingInsert || !settings.autoPaste || activeIsCommandMode_ ||
      !services().platform->isAccessibilityTrusted())
    return;
  LiveValues values = liveValues();
  livePreviewTask_ = std::make_shared<StateTask>();
  auto loop = liveLoop(livePreviewTask_, std::move(values));
  (void)loop;
}

bool DictationState::isStillInLiveStreamTargetApp() {
  if (!liveStreamTargetBundleID_) return true;
  std::optional<std::string> front = services().context->frontmostBundleID();
  return front && *front == *liveStreamTargetBundleID_;
}

QCoro::Task<> DictationState::liveLoop(StateTaskHandle task, LiveValues values) {
  QPointer<DictationState> self(this);
  StateScheduler* scheduler = context_.scheduler;
  dictation::PauseTracker pauses;
  for (;;) {
    co_await sleepFor(*scheduler, kLiveTick);
    if (task->isCancelled() || !self || !self->phase().isRecording() || self->serial_ != values.serial) break;
    // Away from the target: the audio stays in the recorder for later.
    if (!isStillInLiveStreamTargetApp()) continue;
    if (!pauses.tick(static_cast<float>(audioLevel_), services().audio->noiseFloorLevel(), scheduler->now())) continue;

    std::vector<float> drained = services().audio->drainSamples();
    drainedAudio_.insert(drainedAudio_.end(), drained.begin(), drained.end());
    // Only the new stretch is judged: the kept words of an earlier sentence passed the
    // gate already, and a long quiet stretch after them must not dilute them away.
    audio::VoiceGateResult gate = services().audio->applyVoiceGate(drained, services().audio->noiseFloorRMS());
    if (!gate.hasNearFieldSpeech ||
        uncommittedLiveAudio_.size() + gate.samples.size() < dictation::kMinGatedLiveSamples) {
      // Kept words wait for the next sentence or the stop.
      pauses.clearSpeechHeard();
      continue;
    }
    // Words of an earlier sentence that could not be inserted go with this one.
    std::vector<float> gated = std::move(uncommittedLiveAudio_);
    uncommittedLiveAudio_.clear();
    gated.insert(gated.end(), gate.samples.begin(), gate.samples.end());
    std::vector<float> keep = gated;
    auto commit = std::make_shared<StateTask>();
    inFlightSentenceCommit_ = commit;
    auto running = commitSentence(commit, values, std::move(gated), std::move(keep),
                                  dictation::recentCommittedContext(committedSentenceChunks_, dictation::kContextCharacters));
    co_await commit->finished();
    if (!self) break;
    pauses.clearSpeechHeard();
  }
  task->finish();
}

QCoro::Task<> DictationState::commitSentence(StateTaskHandle task, LiveValues values, std::vector<float> gated,
                                             std::vector<float> keep, std::optional<std::string> context) {
  QPointer<DictationState> self(this);
  // Still this dictation, not cancelled, and the state still there.
  auto current = [&] { return self && !task->isCancelled() && self->serial_ == values.serial; };

  SpeechServices::SpeechResult speech;
  bool recognised = false;
  try {
    auto transcription = services().speech->transcribe(std::move(gated), values.languageCode);
    speech = co_await transcription;
    recognised = true;
  } catch (const std::exception&) {
    // Dropped here; the audio is kept below.
  }
  if (!current()) {
    task->finish();
    co_return;
  }
  if (!recognised) {
    uncommittedLiveAudio_.insert(uncommittedLiveAudio_.begin(), keep.begin(), keep.end());
    task->finish();
    co_return;
  }
  if (FastCleaner::isNoiseOrNonSpeech(speech.text)) {
    task->finish();
    co_return;
  }

  llmcore::RefineRequest request;
  request.rawTranscript = speech.text;
  request.mode = values.mode;
  request.appName = values.snapshot.appName;
  request.settings = workspace().settings;
  request.dictionary = workspace().dictionary;
  request.snippets = workspace().snippets;
  request.previousContext = std::move(context);
  llmcore::RefinementResult refined;
  bool answered = false;
  try {
    auto refinement = services().refinement->refine(std::move(request));
    refined = co_await refinement;
    answered = true;
  } catch (const std::exception&) {
    // The language-model service went away without an answer; the audio is kept below.
  }
  if (!current()) {
    task->finish();
    co_return;
  }
  if (!answered) {
    uncommittedLiveAudio_.insert(uncommittedLiveAudio_.begin(), keep.begin(), keep.end());
    task->finish();
    co_return;
  }

  std::string normalized = dictation::normalizeChunkSpacing(refined.text);
  if (normalized.empty()) {
    task->finish();
    co_return;
  }
  bool inserted = false;
  if (isStillInLiveStreamTargetApp()) {
    std::string separator = dictation::sentenceJoinSeparator(committedSentenceChunks_, normalized);
    inserted = services().output->inject(separator + normalized, true, false) == InsertionOutcome::pasted;
  }
  if (inserted) {
    committedSentenceChunks_.push_back(normalized);
    committedRawChunks_.push_back(speech.text);
  } else {
    // Not in the target application any more, or only copied: the words are recognised
    // again with the next sentence or at the stop.
    uncommittedLiveAudio_.insert(uncommittedLiveAudio_.begin(), keep.begin(), keep.end());
  }
  task->finish();
}

}  // namespace murvel
