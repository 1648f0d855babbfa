// The page "Dateien & Meetings": the header with the output language and the meeting
// button, the call banner, the live and the selected meeting with its speaker rename, the
// meeting history with its search, and the file blocks (drop, job status, result
// document, other results). It holds only the page's view state (search text, rename
// field, drop hover, the copy flash, the last export failure), which is lost when the page
// is made anew; everything else it reads from the meetings and the file jobs and changes
// through their commands. QML hands it both (`FilesPageModel { meetings: ...; fileJobs:
// ... }`); C++ tests set them directly.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

#include "app/state/file_jobs_state.h"
#include "app/state/meeting_state.h"
#include "app/ui/files/transcript_list_model.h"

namespace murvel {

struct MeetingRecord;

class FilesPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(murvel::MeetingState* meetings READ meetings WRITE setMeetings NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::FileJobsState* fileJobs READ fileJobs WRITE setFileJobs NOTIFY featuresChanged REQUIRED)
  // View state.
  Q_PROPERTY(bool dropTargeted READ dropTargeted WRITE setDropTargeted NOTIFY changed)
  Q_PROPERTY(QString copiedFlag READ copiedFlag NOTIFY changed)
  Q_PROPERTY(QString meetingSearchQuery READ meetingSearchQuery WRITE setMeetingSearchQuery NOTIFY changed)
  Q_PROPERTY(QString renamingSpeaker READ renamingSpeaker NOTIFY changed)
  Q_PROPERTY(QString renameSpeakerDraft READ renameSpeakerDraft WRITE setRenameSpeakerDraft NOTIFY changed)
  Q_PROPERTY(QString exportError READ exportError NOTIFY changed)
  // Header and banner.
  Q_PROPERTY(bool isRecordingMeeting READ isRecordingMeeting NOTIFY changed)
  Q_PROPERTY(QString meetingButtonText READ meetingButtonText NOTIFY changed)
  Q_PROPERTY(QStringList outputLanguageTitles READ outputLanguageTitles CONSTANT)
  Q_PROPERTY(int outputLanguageIndex READ outputLanguageIndex WRITE setOutputLanguageIndex NOTIFY changed)
  Q_PROPERTY(bool showCallBanner READ showCallBanner NOTIFY changed)
  Q_PROPERTY(QString callBannerTitle READ callBannerTitle NOTIFY changed)
  // Which blocks the column holds.
  Q_PROPERTY(bool showMeetingHistory READ showMeetingHistory NOTIFY changed)
  Q_PROPERTY(bool showResultDocument READ showResultDocument NOTIFY changed)
  Q_PROPERTY(bool showEmptyHint READ showEmptyHint NOTIFY changed)
  Q_PROPERTY(bool showRecentFiles READ showRecentFiles NOTIFY changed)
  // Live meeting: notified apart, since its clock ticks every second and the rest of the
  // page (selections in its texts) should not be rebuilt with it.
  Q_PROPERTY(QString liveLine READ liveLine NOTIFY liveChanged)
  Q_PROPERTY(bool showSystemAudioHint READ showSystemAudioHint NOTIFY liveChanged)
  Q_PROPERTY(QVariantList liveSegments READ liveSegments NOTIFY liveChanged)
  // The shown meeting (an empty map: none), its transcript rows (built as they come into
  // view) and the history.
  Q_PROPERTY(QVariantMap shownMeeting READ shownMeeting NOTIFY changed)
  Q_PROPERTY(murvel::TranscriptListModel* transcript READ transcript CONSTANT)
  Q_PROPERTY(QString historyTitle READ historyTitle NOTIFY changed)
  Q_PROPERTY(QVariantList historyRows READ historyRows NOTIFY changed)
  Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY changed)
  // Files.
  Q_PROPERTY(QString dropZoneText READ dropZoneText NOTIFY changed)
  Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString statusChunkText READ statusChunkText NOTIFY changed)
  Q_PROPERTY(double statusProgress READ statusProgress NOTIFY changed)
  Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
  Q_PROPERTY(QVariantMap result READ result NOTIFY changed)
  Q_PROPERTY(QVariantList recentFiles READ recentFiles NOTIFY changed)
  Q_PROPERTY(QStringList exportFormats READ exportFormats CONSTANT)

public:
  explicit FilesPageModel(QObject* parent = nullptr);

  MeetingState* meetings() const { return meetings_; }
  // Each once; a second one is refused (a page lives with one application state).
  void setMeetings(MeetingState* meetings);
  FileJobsState* fileJobs() const { return fileJobs_; }
  void setFileJobs(FileJobsState* fileJobs);
  TranscriptListModel* transcript() { return &transcript_; }

  static constexpr int kCopyFlashMs = 1500;
  static constexpr int kLiveSegmentsShown = 8;

  bool dropTargeted() const { return dropTargeted_; }
  void setDropTargeted(bool value);
  QString copiedFlag() const { return copiedFlag_; }
  QString meetingSearchQuery() const { return meetingSearchQuery_; }
  void setMeetingSearchQuery(const QString& value);
  QString renamingSpeaker() const { return renamingSpeaker_; }
  QString renameSpeakerDraft() const { return renameSpeakerDraft_; }
  void setRenameSpeakerDraft(const QString& value);
  QString exportError() const { return exportError_; }

  bool isRecordingMeeting() const;
  QString meetingButtonText() const;
  QStringList outputLanguageTitles() const;
  int outputLanguageIndex() const;
  void setOutputLanguageIndex(int index);
  bool showCallBanner() const;
  QString callBannerTitle() const;

  bool showMeetingHistory() const;
  bool showResultDocument() const;
  bool showEmptyHint() const;
  bool showRecentFiles() const;

  QString liveLine() const;
  bool showSystemAudioHint() const;
  QVariantList liveSegments() const;

  QVariantMap shownMeeting() const;
  QString historyTitle() const;
  QVariantList historyRows() const;
  QString noMatchText() const;

  QString dropZoneText() const;
  QString statusKind() const;
  QString statusText() const;
  QString statusChunkText() const;
  double statusProgress() const;
  QString statusMessage() const;
  QVariantMap result() const;
  QVariantList recentFiles() const;
  QStringList exportFormats() const;

  // Header and banner.
  Q_INVOKABLE void toggleMeeting();
  Q_INVOKABLE void dismissCall();
  Q_INVOKABLE void recordCall();
  // Meetings.
  Q_INVOKABLE void stopMeeting();
  Q_INVOKABLE void chooseSpeaker(const QString& label);
  Q_INVOKABLE void commitRename();
  Q_INVOKABLE void cancelRename();
  Q_INVOKABLE void selectMeeting(const QString& id);
  Q_INVOKABLE void deleteMeeting(const QString& id);
  // Files. A drop starts one job, for its first local file; false: nothing to take.
  Q_INVOKABLE bool handleDrop(const QList<QUrl>& urls);
  Q_INVOKABLE void startFileJob(const QUrl& url);
  Q_INVOKABLE void selectResult(const QString& id);
  Q_INVOKABLE void deleteResult(const QString& id);
  Q_INVOKABLE void summarizeResult();
  Q_INVOKABLE void copyTranscript();
  Q_INVOKABLE void copySummary();
  // Exports of one meeting or result, named by the id the menu was opened for (the
  // selection may change while the save dialog is open), and by the index of the format
  // in exportFormats. The name the save dialog proposes, in the folder it opens in; the
  // write is atomic and a failure, also an item gone meanwhile, is kept in exportError
  // (true: written).
  Q_INVOKABLE QUrl meetingExportSuggestion(const QString& meetingID, int format) const;
  Q_INVOKABLE QUrl resultExportSuggestion(const QString& resultID, int format) const;
  Q_INVOKABLE bool exportMeetingTo(const QString& meetingID, int format, const QUrl& target);
  Q_INVOKABLE bool exportResultTo(const QString& resultID, int format, const QUrl& target);
  Q_INVOKABLE void dismissExportError();

signals:
  void featuresChanged();
  void changed();
  void liveChanged();

private:
  bool hasState() const { return meetings_ && fileJobs_; }
  // Once both features are there: follow their signals.
  void attachIfReady();
  void refreshTranscript();
  const MeetingRecord* currentMeeting() const;
  void flashCopy(const QString& key);
  bool writeExport(const QUrl& target, const std::string& text);
  bool failExport(const QString& reason);

  QPointer<MeetingState> meetings_;
  QPointer<FileJobsState> fileJobs_;
  TranscriptListModel transcript_;
  bool dropTargeted_ = false;
  QString copiedFlag_;
  QString meetingSearchQuery_;
  QString renamingSpeaker_;
  QString renameSpeakerDraft_;
  QString exportError_;
};

}  // namespace murvel
