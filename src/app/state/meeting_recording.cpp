// Meetings on two channels: the microphone ("Ich") and what the machine plays
// ("Teilnehmer"), transcribed in 12-second windows while the meeting runs, the tails at
// the stop, stored as a meeting with a summary by the language model.
//
// Each recording is one MeetingSession. Its windows, its capture start and its stop task
// all hold the session, so a window still running at the stop lands in its own meeting
// (the stop waits for it), a capture that is still starting when the meeting stops is
// stopped as soon as its start returns, and a slow stop never clears the list of a
// meeting started after it. Meeting audio never leaves memory.
#include <algorithm>

#include "app/engine/file_transcription_service.h"
#include "app/services/diagnostic_log.h"
#include "app/services/user_defaults.h"
#include "app/state/meeting_rules.h"
#include "app/state/murvel_app_state.h"
#include "base/characters.h"
#include "core/log.h"
#include "core/text/fast_cleaner.h"
#include "core/workspace/meeting_prompt_builder.h"
#include "kit/core/foundation/diagnostics.h"

namespace murvel {

struct MurvelAppState::MeetingSession {
  std::uint64_t serial = 0;
  std::optional<std::string> sourceApp;
  std::vector<TranscriptSegment> segments;  // every segment of this meeting, as made
  bool ended = false;
  bool systemAudioRunning = false;
  StateTaskHandle systemStartDone = std::make_shared<StateTask>();  // the capture start returned
  StateTaskHandle systemReleased = std::make_shared<StateTask>();   // no capture of ours runs
  StateTaskHandle window;                                           // the live window in flight
};

namespace {

std::optional<Uuid> parseUuid(const QString& text) { return Uuid::parse(text.toStdString()); }

}  // namespace

void MurvelAppState::endMeetingSession() {
  if (meeting_) meeting_->ended = true;
}

bool MurvelAppState::meetingConsentAcknowledged() const { return userDefaults_->boolean(kMeetingConsentKey); }

void MurvelAppState::requestMeetingRecording(const std::optional<std::string>& sourceApp) {
  if (meetingConsentAcknowledged()) {
    startMeetingRecording(sourceApp);
    return;
  }
  pendingMeetingSourceApp_ = sourceApp;
  setShowMeetingConsentSheet(true);
}

void MurvelAppState::requestMeetingRecording(const QString& sourceApp) {
  requestMeetingRecording(sourceApp.isEmpty() ? std::nullopt : std::optional<std::string>(sourceApp.toStdString()));
}

void MurvelAppState::confirmMeetingConsent() {
  userDefaults_->set(kMeetingConsentKey, true);
  diagnosticLog().record("meeting.consent_accepted");
  std::optional<std::string> source = std::exchange(pendingMeetingSourceApp_, std::nullopt);
  setShowMeetingConsentSheet(false);
  startMeetingRecording(source);
}

void MurvelAppState::cancelMeetingConsent() {
  pendingMeetingSourceApp_.reset();
  setShowMeetingConsentSheet(false);
}

void MurvelAppState::toggleMeeting() {
  if (isRecordingMeeting_)
    stopMeetingRecording();
  else
    requestMeetingRecording(std::nullopt);
}

void MurvelAppState::startMeetingRecording(const std::optional<std::string>& sourceApp) {
  if (isRecordingMeeting_ || meetingStartPending_) return;
  if (phase_.isBusy()) return;
  if (!services_.platform->microphoneAuthorized()) {
    services_.platform->openMicrophoneSettings();
    return;
  }
  // Without a ready speech model every window would be thrown away unheard: load it
  // first, and refuse with its reason when it cannot be loaded.
  if (services_.speech->speechNotReadyReason()) {
    meetingStartPending_ = true;
    auto waiting = startMeetingWhenSpeechReady(sourceApp);
    (void)waiting;
    return;
  }
  beginMeeting(sourceApp);
}

QCoro::Task<> MurvelAppState::startMeetingWhenSpeechReady(std::optional<std::string> sourceApp) {
  QPointer<MurvelAppState> self(this);
  auto warming = services_.speech->warmUpSpeech();
  co_await warming;
  if (!self) co_return;
  meetingStartPending_ = false;
  if (auto reason = services_.speech->speechNotReadyReason()) {
    diagnosticLog().record("meeting.start_failed(murvel::ServiceError)");
    setPhase(Phase::error(kMeetingStartFailed + *reason));
    showHud();
    scheduleAutoHide(3.0);
    co_return;
  }
  if (isRecordingMeeting_ || phase_.isBusy()) co_return;
  beginMeeting(sourceApp);
}

void MurvelAppState::beginMeeting(const std::optional<std::string>& sourceApp) {
  try {
    services_.audio->startRecorder(workspace_.settings.preferredInputDeviceUID);
  } catch (const std::exception& e) {
    diagnosticLog().record("meeting.start_failed(" + quorvin::Diagnostics::errorType(e) + ")");
    setPhase(Phase::error(kMeetingStartFailed + std::string(e.what())));
    return;
  }
  diagnosticLog().record("meeting.start");

  auto session = std::make_shared<MeetingSession>();
  session->serial = ++meetingSerial_;
  meeting_ = session;
  shownMeeting_ = session;
  setRecordingMeeting(true);
  setCapturingSystemAudio(false);
  setLiveMeetingSegments({});
  setMeetingElapsedSeconds(0);
  meetingLastChunkElapsed_ = 0;
  meetingSourceApp_ = sourceApp ? sourceApp : readiness_->detectedCallApp();
  session->sourceApp = meetingSourceApp_;
  publishHudMeeting();
  meetingStartTime_ = scheduler_->now();
  scheduleMeetingTick(session);

  // The capture of an earlier meeting that is still finishing is released first.
  StateTaskHandle previous = std::exchange(systemAudioReleased_, session->systemReleased);
  auto loop = meetingLiveLoop(session, std::move(previous));
  (void)loop;
}

void MurvelAppState::scheduleMeetingTick(MeetingSessionHandle session) {
  QPointer<MurvelAppState> self(this);
  scheduler_->after(kMeetingTick, [self, session] {
    if (!self || self->meeting_ != session) return;
    if (self->meetingStartTime_)
      self->setMeetingElapsedSeconds(
          std::chrono::duration<double>(self->scheduler_->now() - *self->meetingStartTime_).count());
    self->scheduleMeetingTick(session);
  });
}

QCoro::Task<> MurvelAppState::meetingLiveLoop(MeetingSessionHandle session, StateTaskHandle previousCapture) {
  QPointer<MurvelAppState> self(this);
  if (previousCapture && !previousCapture->isFinished()) co_await previousCapture->finished();
  if (!self) co_return;
  bool running = false;
  if (!session->ended) {
    auto starting = services_.audio->startSystemAudio();
    running = co_await starting;
    if (!self) co_return;
  }
  session->systemAudioRunning = running;
  if (!running) session->systemReleased->finish();
  session->systemStartDone->finish();
  // A meeting stopped meanwhile: its stop task stops the capture now that it runs.
  if (session->ended) co_return;
  setCapturingSystemAudio(running);

  for (;;) {
    co_await sleepFor(*scheduler_, kMeetingWindow);
    if (!self || session->ended) co_return;
    auto window = processLiveMeetingChunk(session);
    co_await window;
    if (!self || session->ended) co_return;
  }
}

QCoro::Task<> MurvelAppState::processLiveMeetingChunk(MeetingSessionHandle session) {
  QPointer<MurvelAppState> self(this);
  auto window = std::make_shared<StateTask>();
  session->window = window;
  const double windowEnd = meetingElapsedSeconds_;
  const double windowStart = std::exchange(meetingLastChunkElapsed_, windowEnd);
  std::vector<float> microphone = services_.audio->drainSamples();
  std::vector<float> system = session->systemAudioRunning ? services_.audio->drainSystemAudio() : std::vector<float>{};

  auto first = transcribeMeetingChannel(std::move(microphone), meeting::kMicrophoneSpeaker, windowStart, windowEnd);
  std::optional<TranscriptSegment> mine = co_await first;
  if (self && mine) appendMeetingSegment(session, std::move(*mine));
  if (self) {
    auto second = transcribeMeetingChannel(std::move(system), meeting::kSystemSpeaker, windowStart, windowEnd);
    std::optional<TranscriptSegment> theirs = co_await second;
    if (self && theirs) appendMeetingSegment(session, std::move(*theirs));
  }
  window->finish();
}

void MurvelAppState::appendMeetingSegment(const MeetingSessionHandle& session, TranscriptSegment segment) {
  session->segments.push_back(segment);
  if (shownMeeting_ != session) return;
  liveMeetingSegments_.push_back(std::move(segment));
  emit liveMeetingSegmentsChanged();
}

QCoro::Task<std::optional<TranscriptSegment>> MurvelAppState::transcribeMeetingChannel(std::vector<float> samples,
                                                                                       std::string speaker,
                                                                                       double windowStart,
                                                                                       double windowEnd) {
  if (!meeting::windowHasSound(samples)) co_return std::nullopt;
  QPointer<MurvelAppState> self(this);
  SpeechServices::SpeechResult speech;
  try {
    auto recognising = services_.speech->transcribe(std::move(samples), meeting::kLanguage);
    speech = co_await recognising;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (!self || FastCleaner::isNoiseOrNonSpeech(speech.text)) co_return std::nullopt;
  std::string text = FastCleaner::clean(speech.text, workspace_.dictionary, {}, LanguagePreference::automatic);
  if (text.empty()) co_return std::nullopt;
  if (!meetingOutputLanguage_.isSameAsSpoken()) {
    llmcore::RefineRequest request;
    request.rawTranscript = text;
    request.mode = MurvelMode::builtInModes().front();
    request.appName = std::string("Meeting");
    request.settings = workspace_.settings;
    request.settings.outputLanguage = meetingOutputLanguage_;
    request.settings.enableCommandMode = false;
    request.dictionary = workspace_.dictionary;
    // A refinement that fails or is cancelled keeps the cleaned text: the segment (and
    // with it the meeting) is never lost to it.
    auto refining = refineOrNothing(std::move(request));
    llmcore::RefinementResult refined = co_await refining;
    if (!self) co_return std::nullopt;
    if (!refined.text.empty()) text = std::move(refined.text);
  }
  TranscriptSegment segment;
  segment.id = Uuid::random();
  segment.startSeconds = windowStart;
  segment.endSeconds = meeting::segmentEnd(windowStart, windowEnd);
  segment.speaker = std::move(speaker);
  segment.text = std::move(text);
  co_return segment;
}

void MurvelAppState::stopMeetingRecording() {
  if (!isRecordingMeeting_ || !meeting_) return;
  MeetingSessionHandle session = std::exchange(meeting_, nullptr);
  session->ended = true;
  const double windowStart = meetingLastChunkElapsed_;
  const double elapsed = meetingElapsedSeconds_;
  std::vector<float> microphone = services_.audio->stopRecorder().samples;
  setRecordingMeeting(false);
  setCapturingSystemAudio(false);
  meetingStartTime_.reset();
  setMeetingElapsedSeconds(0);
  meetingSourceApp_.reset();
  auto finishing = finishMeeting(session, std::move(microphone), windowStart, meeting::storedDuration(elapsed));
  (void)finishing;
}

QCoro::Task<> MurvelAppState::finishMeeting(MeetingSessionHandle session, std::vector<float> microphone,
                                            double windowStart, double duration) {
  QPointer<MurvelAppState> self(this);
  // A capture still starting is waited for, so that it is stopped as well.
  if (!session->systemStartDone->isFinished()) co_await session->systemStartDone->finished();
  if (!self) co_return;
  std::vector<float> systemTail;
  if (session->systemAudioRunning) {
    auto stopping = services_.audio->stopSystemAudio();
    systemTail = co_await stopping;
    session->systemAudioRunning = false;
    session->systemReleased->finish();
    if (!self) co_return;
  }
  // The window in flight belongs to this meeting.
  if (auto window = session->window; window && !window->isFinished()) co_await window->finished();
  if (!self) co_return;

  auto first = transcribeMeetingChannel(std::move(microphone), meeting::kMicrophoneSpeaker, windowStart, duration);
  std::optional<TranscriptSegment> mine = co_await first;
  if (!self) co_return;
  if (mine) session->segments.push_back(std::move(*mine));
  auto second = transcribeMeetingChannel(std::move(systemTail), meeting::kSystemSpeaker, windowStart, duration);
  std::optional<TranscriptSegment> theirs = co_await second;
  if (!self) co_return;
  if (theirs) session->segments.push_back(std::move(*theirs));

  std::vector<TranscriptSegment> segments = std::move(session->segments);
  meeting::sortSegments(segments);
  if (shownMeeting_ == session) {
    shownMeeting_.reset();
    setLiveMeetingSegments({});
  }
  if (segments.empty()) {
    emit meetingFinished();
    co_return;
  }

  const TimePoint now = std::chrono::system_clock::now();
  MeetingRecord record;
  record.id = Uuid::random();
  record.title = meeting::title(session->sourceApp, now);
  record.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(now);
  record.durationSeconds = duration;
  record.segments = std::move(segments);
  const Uuid id = record.id;
  workspace_.meetings.insert(workspace_.meetings.begin(), std::move(record));
  setActiveMeetingID(id);
  saveWorkspace();
  workspaceEdited();
  emit meetingFinished();
  if (quitting_) co_return;
  auto summarizing = summarizeMeeting(id);
  co_await summarizing;
}

bool MurvelAppState::stopMeetingForQuit() {
  quitting_ = true;
  if (!isRecordingMeeting_ || !meeting_) return false;
  logEvent("meeting.stopped_at_quit");
  stopMeetingRecording();
  return true;
}

QCoro::Task<> MurvelAppState::summarizeMeeting(Uuid id) {
  auto findMeeting = [this](const Uuid& wanted) -> MeetingRecord* {
    auto it = std::find_if(workspace_.meetings.begin(), workspace_.meetings.end(),
                           [&](const MeetingRecord& m) { return m.id == wanted; });
    return it == workspace_.meetings.end() ? nullptr : &*it;
  };
  MeetingRecord* meetingRecord = findMeeting(id);
  if (!meetingRecord) co_return;
  const std::string transcript = meetingRecord->fullTranscript();
  if (transcript.empty()) co_return;
  QPointer<MurvelAppState> self(this);
  setMeetingSummarizingID(id);

  const auto language = FastCleaner::detectLanguage(transcript, workspace_.settings.language);
  llmcore::RefineRequest request;
  request.rawTranscript = std::string(MeetingPromptBuilder::automaticSummaryInstruction(language));
  request.selectedText = text::graphemePrefix(transcript, meeting::kSummaryExcerptChars);
  request.mode = MurvelMode::builtInModes().at(4);
  request.appName = std::string("Murvel");
  request.settings = workspace_.settings;
  request.settings.enableCommandMode = true;
  request.dictionary = workspace_.dictionary;
  // A failed or cancelled request gives no summary and ends the summarising all the same.
  auto refining = refineOrNothing(std::move(request));
  llmcore::RefinementResult answer = co_await refining;
  if (!self) co_return;

  // Without a usable model the refinement hands the excerpt back: that is no summary, and
  // the meeting says why it has none.
  if (answer.usedEngineName == llmcore::kLabelNoModel)
    meetingSummaryNote_ = {id, FileTranscriptionService::kNoLanguageModel};
  else if (answer.text.empty()) meetingSummaryNote_ = {id, kMeetingSummaryFailed};
  else if (meetingSummaryNote_ && meetingSummaryNote_->first == id) meetingSummaryNote_.reset();
  if (answer.usedEngineName != llmcore::kLabelNoModel && !answer.text.empty()) {
    if (MeetingRecord* current = findMeeting(id)) {
      MeetingSummary summary = MeetingSummary::parse(answer.text, current->title);
      current->title = summary.title;
      current->summary = std::move(summary);
      saveWorkspace();
      workspaceEdited();
    }
  }
  if (meetingSummarizingID_ == id) setMeetingSummarizingID(std::nullopt);
}

void MurvelAppState::renameMeetingSpeaker(const Uuid& meetingID, const std::string& from, const std::string& to) {
  auto it = std::find_if(workspace_.meetings.begin(), workspace_.meetings.end(),
                         [&](const MeetingRecord& m) { return m.id == meetingID; });
  if (it == workspace_.meetings.end()) return;
  it->renameSpeaker(from, to);
  saveWorkspace();
  workspaceEdited();
}

void MurvelAppState::renameMeetingSpeaker(const QString& meetingID, const QString& from, const QString& to) {
  if (auto id = parseUuid(meetingID)) renameMeetingSpeaker(*id, from.toStdString(), to.toStdString());
}

void MurvelAppState::deleteMeeting(const Uuid& id) {
  std::erase_if(workspace_.meetings, [&](const MeetingRecord& m) { return m.id == id; });
  if (activeMeetingID_ == id)
    setActiveMeetingID(workspace_.meetings.empty() ? std::nullopt : std::optional<Uuid>(workspace_.meetings.front().id));
  saveWorkspace();
  workspaceEdited();
}

void MurvelAppState::deleteMeeting(const QString& id) {
  if (auto parsed = parseUuid(id)) deleteMeeting(*parsed);
}

// ---- Properties

void MurvelAppState::setCapturingSystemAudio(bool value) {
  if (value == isCapturingSystemAudio_) return;
  isCapturingSystemAudio_ = value;
  emit isCapturingSystemAudioChanged();
}

void MurvelAppState::setMeetingElapsedSeconds(double seconds) {
  if (seconds == meetingElapsedSeconds_) return;
  meetingElapsedSeconds_ = seconds;
  publishHudMeeting();
  emit meetingElapsedSecondsChanged();
}

void MurvelAppState::setMeetingOutputLanguage(const OutputLanguagePreference& value) {
  if (value == meetingOutputLanguage_) return;
  meetingOutputLanguage_ = value;
  emit meetingOutputLanguageChanged();
}

QString MurvelAppState::meetingOutputLanguageID() const {
  auto id = meetingOutputLanguage_.id();
  return QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
}

void MurvelAppState::setMeetingOutputLanguageID(const QString& id) {
  setMeetingOutputLanguage(OutputLanguagePreference::fromJson(json::Json(id.toStdString())));
}

void MurvelAppState::setLiveMeetingSegments(std::vector<TranscriptSegment> segments) {
  if (segments == liveMeetingSegments_) return;
  liveMeetingSegments_ = std::move(segments);
  emit liveMeetingSegmentsChanged();
}

void MurvelAppState::setMeetingSummarizingID(std::optional<Uuid> id) {
  if (id == meetingSummarizingID_) return;
  meetingSummarizingID_ = id;
  emit meetingSummarizingIDChanged();
}

QString MurvelAppState::meetingSummarizingIDText() const {
  return meetingSummarizingID_ ? QString::fromStdString(meetingSummarizingID_->str()) : QString();
}

void MurvelAppState::setActiveMeetingID(std::optional<Uuid> id) {
  if (id == activeMeetingID_) return;
  activeMeetingID_ = id;
  emit activeMeetingIDChanged();
}

QString MurvelAppState::activeMeetingIDText() const {
  return activeMeetingID_ ? QString::fromStdString(activeMeetingID_->str()) : QString();
}

void MurvelAppState::setActiveMeetingIDText(const QString& id) {
  if (id.isEmpty()) {
    setActiveMeetingID(std::nullopt);
    return;
  }
  if (auto parsed = parseUuid(id)) setActiveMeetingID(*parsed);
}

void MurvelAppState::setShowMeetingConsentSheet(bool value) {
  if (value == showMeetingConsentSheet_) return;
  showMeetingConsentSheet_ = value;
  emit showMeetingConsentSheetChanged();
}

}  // namespace murvel
