// Meetings: the consent, the two-channel recording in 12-second windows, the stop with
// its tails, the stored meeting with its summary, the speaker rename and the deletion,
// and the call the banner offers to record.
//
// Main thread only. What spans features comes through the links the application state
// sets: whether a dictation is busy (no meeting starts then) and the call it detected.
// A meeting that cannot start says so through startFailed; the application state shows
// it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/feature_context.h"
#include "base/uuid.h"
#include "core/workspace/meeting.h"
#include "core/workspace/settings.h"

namespace murvel {

class MeetingState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state makes its meetings")
  Q_PROPERTY(bool isRecordingMeeting READ isRecordingMeeting NOTIFY isRecordingMeetingChanged)
  Q_PROPERTY(bool isCapturingSystemAudio READ isCapturingSystemAudio NOTIFY isCapturingSystemAudioChanged)
  Q_PROPERTY(double meetingElapsedSeconds READ meetingElapsedSeconds NOTIFY meetingElapsedSecondsChanged)
  Q_PROPERTY(QString meetingOutputLanguage READ meetingOutputLanguageID WRITE setMeetingOutputLanguageID NOTIFY
                 meetingOutputLanguageChanged)
  Q_PROPERTY(int liveMeetingSegmentCount READ liveMeetingSegmentCount NOTIFY liveMeetingSegmentsChanged)
  Q_PROPERTY(QString meetingSummarizingID READ meetingSummarizingIDText NOTIFY meetingSummarizingIDChanged)
  Q_PROPERTY(
      QString activeMeetingID READ activeMeetingIDText WRITE setActiveMeetingIDText NOTIFY activeMeetingIDChanged)
  Q_PROPERTY(bool showMeetingConsentSheet READ showMeetingConsentSheet WRITE setShowMeetingConsentSheet NOTIFY
                 showMeetingConsentSheetChanged)
  Q_PROPERTY(QString detectedCallApp READ detectedCallAppText NOTIFY detectedCallAppChanged)

public:
  static constexpr const char* kMeetingStartFailed = "Meeting-Aufnahme konnte nicht gestartet werden: ";
  static constexpr const char* kMeetingSummaryFailed =
      "Keine Zusammenfassung: Das Sprachmodell hat keine Antwort gegeben. Bitte erneut zusammenfassen.";
  static constexpr const char* kMeetingConsentKey = "murvel.meetingConsentAcknowledged";
  static constexpr std::chrono::milliseconds kMeetingWindow{12000};
  static constexpr std::chrono::milliseconds kMeetingTick{1000};

  // What the meetings ask of the rest of the application; unset links answer "no".
  struct Links {
    std::function<bool()> dictationBusy;                       // no meeting starts meanwhile
    std::function<std::optional<std::string>()> detectedCall;  // the call application seen now
    std::function<void()> dismissCall;                         // the banner's "Ignorieren"
  };

  explicit MeetingState(FeatureContext context, QObject* parent = nullptr);
  ~MeetingState() override;
  void setLinks(Links links) { links_ = std::move(links); }

  // ---- Commands
  void requestMeetingRecording(const std::optional<std::string>& sourceApp);
  Q_INVOKABLE void requestMeetingRecording(const QString& sourceApp);  // empty: none
  Q_INVOKABLE void confirmMeetingConsent();
  // The consent sheet's cancel: nothing starts and nothing is remembered.
  Q_INVOKABLE void cancelMeetingConsent();
  void startMeetingRecording(const std::optional<std::string>& sourceApp);
  Q_INVOKABLE void stopMeetingRecording();
  // At the application's end: stops a recording meeting so that what was recorded is
  // stored (without its summary, which would outlast the end). True when such a meeting
  // is being finished now; meetingFinished() follows once it is stored (or had nothing).
  bool stopMeetingForQuit();
  // The meeting shortcut: stop a recording meeting, else ask for one without a source.
  Q_INVOKABLE void toggleMeeting();
  // The call banner: record the detected call, or leave it alone.
  Q_INVOKABLE void recordDetectedCall();
  Q_INVOKABLE void dismissDetectedCall();
  QCoro::Task<> summarizeMeeting(Uuid id);
  void renameMeetingSpeaker(const Uuid& meetingID, const std::string& from, const std::string& to);
  void deleteMeeting(const Uuid& id);
  Q_INVOKABLE void deleteMeeting(const QString& id);

  // ---- Reading
  // The stored meetings, newest first.
  const std::vector<MeetingRecord>& storedMeetings() const { return context_.workspace->data().meetings; }
  bool isRecordingMeeting() const { return isRecordingMeeting_; }
  // While true no dictation starts (it would take the meeting's microphone).
  void setRecordingMeeting(bool value);
  bool isCapturingSystemAudio() const { return isCapturingSystemAudio_; }
  double meetingElapsedSeconds() const { return meetingElapsedSeconds_; }
  const OutputLanguagePreference& meetingOutputLanguage() const { return meetingOutputLanguage_; }
  void setMeetingOutputLanguage(const OutputLanguagePreference& value);
  QString meetingOutputLanguageID() const;
  void setMeetingOutputLanguageID(const QString& id);
  const std::vector<TranscriptSegment>& liveMeetingSegments() const { return liveMeetingSegments_; }
  int liveMeetingSegmentCount() const { return static_cast<int>(liveMeetingSegments_.size()); }
  const std::optional<Uuid>& meetingSummarizingID() const { return meetingSummarizingID_; }
  QString meetingSummarizingIDText() const;
  // Why the meeting has no summary after its last attempt; none when it has one or none
  // was tried. Changes before meetingSummarizingIDChanged.
  std::optional<std::string> meetingSummaryNote(const Uuid& id) const {
    if (meetingSummaryNote_ && meetingSummaryNote_->first == id) return meetingSummaryNote_->second;
    return std::nullopt;
  }
  const std::optional<Uuid>& activeMeetingID() const { return activeMeetingID_; }
  void setActiveMeetingID(std::optional<Uuid> id);
  QString activeMeetingIDText() const;
  void setActiveMeetingIDText(const QString& id);
  bool showMeetingConsentSheet() const { return showMeetingConsentSheet_; }
  void setShowMeetingConsentSheet(bool value);
  const std::optional<std::string>& pendingMeetingSourceApp() const { return pendingMeetingSourceApp_; }
  const std::optional<std::string>& meetingSourceApp() const { return meetingSourceApp_; }
  double meetingLastChunkElapsed() const { return meetingLastChunkElapsed_; }
  bool meetingConsentAcknowledged() const;
  std::optional<std::string> detectedCallApp() const;
  QString detectedCallAppText() const;

signals:
  // A stopped meeting is stored, or had nothing to store.
  void meetingFinished();
  // The stored meetings changed (any edit of the workspace).
  void storedMeetingsChanged();
  void isRecordingMeetingChanged();
  void isCapturingSystemAudioChanged();
  void meetingElapsedSecondsChanged();
  // The starting meeting's source application is known (the HUD names it).
  void meetingSourceAppChanged();
  void meetingOutputLanguageChanged();
  void liveMeetingSegmentsChanged();
  void meetingSummarizingIDChanged();
  void activeMeetingIDChanged();
  void showMeetingConsentSheetChanged();
  // The application state tells when the detected call changes.
  void detectedCallAppChanged();
  // A meeting could not start; `announce`: the HUD shows it for a while.
  void startFailed(const QString& message, bool announce);

private:
  // Each recording is one session, so that late work of an earlier meeting lands in its
  // own list and never in the next one's.
  struct MeetingSession;
  using MeetingSessionHandle = std::shared_ptr<MeetingSession>;
  MacDiagnosticLog& diagnosticLog() { return context_.log(); }
  MurvelWorkspaceData& workspace() { return context_.workspace->mutableData(); }
  bool dictationBusy() const { return links_.dictationBusy && links_.dictationBusy(); }
  void beginMeeting(const std::optional<std::string>& sourceApp);
  void endMeetingSession();  // the recording meeting's loops stop at their next turn
  QCoro::Task<> startMeetingWhenSpeechReady(std::optional<std::string> sourceApp);
  void scheduleMeetingTick(MeetingSessionHandle session);
  QCoro::Task<> meetingLiveLoop(MeetingSessionHandle session, StateTaskHandle previousCapture);
  void appendMeetingSegment(const MeetingSessionHandle& session, TranscriptSegment segment);
  QCoro::Task<> processLiveMeetingChunk(MeetingSessionHandle session);
  QCoro::Task<std::optional<TranscriptSegment>> transcribeMeetingChannel(std::vector<float> samples,
                                                                         std::string speaker, double windowStart,
                                                                         double windowEnd);
  QCoro::Task<> finishMeeting(MeetingSessionHandle session, std::vector<float> microphone, double windowStart,
                              double duration);
  void storeEdit();
  void setCapturingSystemAudio(bool value);
  void setMeetingElapsedSeconds(double seconds);
  void setLiveMeetingSegments(std::vector<TranscriptSegment> segments);
  void setMeetingSummarizingID(std::optional<Uuid> id);

  FeatureContext context_;
  Links links_;
  bool isRecordingMeeting_ = false;
  bool quitting_ = false;  // stopMeetingForQuit was called: no summaries are started
  bool isCapturingSystemAudio_ = false;
  double meetingElapsedSeconds_ = 0;
  OutputLanguagePreference meetingOutputLanguage_ = OutputLanguagePreference::sameAsSpoken();
  std::vector<TranscriptSegment> liveMeetingSegments_;
  std::optional<Uuid> meetingSummarizingID_;
  std::optional<std::pair<Uuid, std::string>> meetingSummaryNote_;
  std::optional<Uuid> activeMeetingID_;
  bool showMeetingConsentSheet_ = false;
  std::optional<std::string> pendingMeetingSourceApp_;
  std::optional<std::string> meetingSourceApp_;
  std::optional<StateScheduler::Clock::time_point> meetingStartTime_;
  double meetingLastChunkElapsed_ = 0;
  MeetingSessionHandle meeting_;         // the recording meeting, none otherwise
  MeetingSessionHandle shownMeeting_;    // the meeting liveMeetingSegments shows
  StateTaskHandle systemAudioReleased_;  // finished once the last capture is stopped
  bool meetingStartPending_ = false;     // waiting for the speech model
  std::uint64_t meetingSerial_ = 0;
};

}  // namespace murvel
