/*
 * Turns the meeting state and the file-job state into texts, flags and maps that a page can show,
 * and passes the user's actions back to them as commands. Of the states' data only the transcript
 * rows are kept here; the getters work out their values on each read, and the signals changed and
 * liveChanged say when to read again. Until both states are set, getters that need them give empty
 * or default values and commands to them are dropped. Exports find their item by id, build the
 * text and end in one write function that also records failures.
 */
#include "app/ui/files/files_page_model.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/ui/files/files_page_rules.h"
#include "base/text.h"
#include "core/workspace/settings_enums.h"
#include "core/workspace/transcript_export.h"

namespace murvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Maps a menu index to a format. The order is that of allCases, which exportFormats() also walks,
// so the two must stay in step. An index of -1 or one past the end gives no format.
std::optional<TranscriptExportFormat> formatAt(int index) {
  const auto& all = allCases<TranscriptExportFormat>();
  if (index < 0 || index >= static_cast<int>(all.size())) return std::nullopt;
  return all[static_cast<size_t>(index)];
}

QVariantList segmentRows(const std::vector<TranscriptSegment>& segments, size_t from) {
  QVariantList out;
  for (size_t i = from; i < segments.size(); ++i) out << TranscriptListModel::row(segments[i]);
  return out;
}

// The prefix is decoded as UTF-8 because callers pass signs outside ASCII, such as a bullet or an
// empty checkbox.
QVariantList textList(const std::vector<std::string>& items, const char* prefix) {
  QVariantList out;
  for (const auto& item : items) out << QString::fromUtf8(prefix) + q(item);
  return out;
}

QUrl suggestionIn(const std::string& name) {
  // The documents folder can be unknown to the platform or not exist on disk; the home folder then
  // takes its place.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  return QUrl::fromLocalFile(QDir(folder).filePath(q(name)));
}

// The item an export menu was opened for, by its id; none when it is gone meanwhile.
const MeetingRecord* meetingWithID(const MeetingState& meetings, const QString& id) {
  // An empty id matches nothing. The result points at the list's own element, not at a copy, so
  // callers use it at once and do not keep it across changes to the list.
  const std::string wanted = id.toStdString();
  for (const auto& m : meetings.storedMeetings())
    if (!wanted.empty() && m.id.str() == wanted) return &m;
  return nullptr;
}

const FileTranscriber::JobResult* resultWithID(const FileJobsState& jobs, const QString& id) {
  const std::string wanted = id.toStdString();
  for (const auto& r : jobs.transcriber().results())
    if (!wanted.empty() && r.id.str() == wanted) return &r;
  return nullptr;
}

}  // namespace

FilesPageModel::FilesPageModel(QObject* parent) : QObject(parent) {
  // Connected before anyone outside can connect to this object, and Qt calls slots in the order of
  // connection, so the transcript rows are already up to date when directly connected listeners to
  // changed read the page.
  connect(this, &FilesPageModel::changed, this, &FilesPageModel::refreshTranscript);
}

void FilesPageModel::setMeetings(MeetingState* meetings) {
  if (meetings_ || !meetings) return;
  meetings_ = meetings;
  attachIfReady();
  emit featuresChanged();
}

void FilesPageModel::setFileJobs(FileJobsState* fileJobs) {
  if (fileJobs_ || !fileJobs) return;
  fileJobs_ = fileJobs;
  attachIfReady();
  emit featuresChanged();
}

void FilesPageModel::attachIfReady() {
  // Both setters call this, in either order. The first call stops here and the one that completes
  // the pair makes the connections.
  if (!hasState()) return;
  MeetingState* m = meetings_;
  // Signals that affect the page as a whole. A single list works because they share one signature.
  for (auto signal : {&MeetingState::storedMeetingsChanged, &MeetingState::isRecordingMeetingChanged,
                      &MeetingState::meetingOutputLanguageChanged, &MeetingState::meetingSummarizingIDChanged,
                      &MeetingState::activeMeetingIDChanged, &MeetingState::detectedCallAppChanged})
    connect(m, signal, this, &FilesPageModel::changed);
  // These go to liveChanged alone, so a tick of the elapsed seconds does not refill the transcript
  // or make the page's other properties be read again.
  for (auto signal : {&MeetingState::isCapturingSystemAudioChanged, &MeetingState::meetingElapsedSecondsChanged,
                      &MeetingState::liveMeetingSegmentsChanged})
    connect(m, signal, this, &FilesPageModel::liveChanged);
  FileTranscriber* files = &fileJobs_->transcriber();
  for (auto signal :
       {&FileTranscriber::statusChanged, &FileTranscriber::resultsChanged, &FileTranscriber::activeResultIDChanged})
    connect(files, signal, this, &FilesPageModel::changed);
  // What the states held before the connections were made was never signalled here, so both groups
  // are announced once by hand.
  emit changed();
  emit liveChanged();
}

void FilesPageModel::refreshTranscript() {
  // With no meeting to show, for example while one is being recorded, the list is given an empty
  // transcript and so loses its old rows.
  const MeetingRecord* m = currentMeeting();
  transcript_.show(m ? m->segments : std::vector<TranscriptSegment>{});
}

// ---- View state

void FilesPageModel::setDropTargeted(bool value) {
  // Unchanged values return early here and in the setters below, because changed makes the whole
  // page read its values again and refills the transcript.
  if (value == dropTargeted_) return;
  dropTargeted_ = value;
  emit changed();
}

void FilesPageModel::setMeetingSearchQuery(const QString& value) {
  if (value == meetingSearchQuery_) return;
  meetingSearchQuery_ = value;
  // The search also decides which meeting is shown, so this signal may lead to another transcript
  // as well as other history rows.
  emit changed();
}

void FilesPageModel::setRenameSpeakerDraft(const QString& value) {
  if (value == renameSpeakerDraft_) return;
  renameSpeakerDraft_ = value;
  emit changed();
}

// ---- Header and banner

bool FilesPageModel::isRecordingMeeting() const { return hasState() && meetings_->isRecordingMeeting(); }

QString FilesPageModel::meetingButtonText() const {
  return isRecordingMeeting() ? QStringLiteral("Meeting stoppen") : QStringLiteral("Meeting aufnehmen");
}

QStringList FilesPageModel::outputLanguageTitles() const {
  // Entry 0 is the original language, so every supported language sits one place later than in
  // supportedLanguages(). The index getter and setter below rely on that shift.
  QStringList out{QStringLiteral("Originalsprache")};
  for (LanguagePreference l : supportedLanguages()) out << QStringLiteral("→ ") + q(std::string(title(l)));
  return out;
}

int FilesPageModel::outputLanguageIndex() const {
  if (!hasState()) return 0;
  const auto& current = meetings_->meetingOutputLanguage();
  if (current.isSameAsSpoken()) return 0;
  const auto& languages = supportedLanguages();
  for (size_t i = 0; i < languages.size(); ++i)
    if (current.payload() == languages[i]) return static_cast<int>(i) + 1;
  // A language that is not among the supported ones is shown as entry 0.
  return 0;
}

void FilesPageModel::setOutputLanguageIndex(int index) {
  if (!hasState()) return;
  const auto& languages = supportedLanguages();
  // Index 3 selects languages[2], and with n languages n is the last valid index. Zero, negative
  // and too large values all mean no translation.
  if (index <= 0 || index > static_cast<int>(languages.size()))
    meetings_->setMeetingOutputLanguage(OutputLanguagePreference::sameAsSpoken());
  else
    meetings_->setMeetingOutputLanguage(OutputLanguagePreference::translate(languages[static_cast<size_t>(index - 1)]));
}

bool FilesPageModel::showCallBanner() const {
  return hasState() && meetings_->detectedCallApp() && !meetings_->isRecordingMeeting();
}

QString FilesPageModel::callBannerTitle() const {
  // showCallBanner() has already checked that a call app is present, which the dereference needs.
  return showCallBanner() ? q(*meetings_->detectedCallApp()) + QStringLiteral(" erkannt") : QString();
}

void FilesPageModel::toggleMeeting() {
  if (!hasState()) return;
  if (meetings_->isRecordingMeeting()) meetings_->stopMeetingRecording();
  else meetings_->requestMeetingRecording(std::optional<std::string>());
}

void FilesPageModel::dismissCall() {
  if (hasState()) meetings_->dismissDetectedCall();
}

void FilesPageModel::recordCall() {
  if (hasState()) meetings_->recordDetectedCall();
}

// ---- Blocks

bool FilesPageModel::showMeetingHistory() const {
  return hasState() && !meetings_->storedMeetings().empty() && !meetings_->isRecordingMeeting();
}

bool FilesPageModel::showResultDocument() const { return hasState() && fileJobs_->transcriber().activeResult(); }

// Holds only while there is neither an active result nor any job status other than idle.
bool FilesPageModel::showEmptyHint() const {
  return hasState() && !fileJobs_->transcriber().activeResult() &&
         fileJobs_->transcriber().status().kind == FileTranscriber::Status::Kind::idle;
}

// A single result does not bring up the list; it starts with the second.
bool FilesPageModel::showRecentFiles() const { return hasState() && fileJobs_->transcriber().results().size() >= 2; }

// ---- Live meeting

QString FilesPageModel::liveLine() const {
  if (!hasState()) return {};
  return q(filespage::liveLine(meetings_->meetingElapsedSeconds(), meetings_->isCapturingSystemAudio()));
}

bool FilesPageModel::showSystemAudioHint() const { return hasState() && !meetings_->isCapturingSystemAudio(); }

QVariantList FilesPageModel::liveSegments() const {
  if (!hasState()) return {};
  const auto& all = meetings_->liveMeetingSegments();
  const size_t shown = static_cast<size_t>(kLiveSegmentsShown);
  // Gives the start of the last eight segments: with 11 segments it is 3, so 3 to 10 are shown.
  // The comparison comes first because the sizes are unsigned and 5 - 8 would wrap to a huge
  // number.
  return segmentRows(all, all.size() > shown ? all.size() - shown : 0);
}

// ---- Shown meeting and history

const MeetingRecord* FilesPageModel::currentMeeting() const {
  // No stored meeting is shown during a recording. Everything built on this function follows that:
  // the transcript, the shown meeting's map and the speaker rename.
  if (!hasState() || meetings_->isRecordingMeeting()) return nullptr;
  const auto& meetings = meetings_->storedMeetings();
  // The choice depends on the full list, the matches of the search and the active id, so a change
  // to any of them can change the shown meeting.
  return filespage::shownMeeting(meetings, filespage::filteredMeetings(meetings, meetingSearchQuery_.toStdString()),
                                 meetings_->activeMeetingID());
}

QVariantMap FilesPageModel::shownMeeting() const {
  const MeetingRecord* m = currentMeeting();
  if (!m) return {};
  QVariantMap out{{"id", q(m->id.str())},
                  {"title", q(m->title)},
                  {"infoLine", q(filespage::meetingInfoLine(*m))},
                  {"summarizing", meetings_->meetingSummarizingID() == m->id},
                  {"hasSummary", m->summary.has_value()},
                  {"summaryNote", q(meetings_->meetingSummaryNote(m->id).value_or(std::string()))},
                  {"segmentCount", static_cast<int>(m->segments.size())}};
  // These three keys exist only when there is a summary, so readers check hasSummary first.
  if (m->summary) {
    out["executiveSummary"] = q(m->summary->executiveSummary);
    out["decisions"] = textList(m->summary->decisions, "• ");
    out["actionItems"] = textList(m->summary->actionItems, "☐ ");
  }
  QVariantList speakers;
  for (const auto& label : filespage::uniqueSpeakers(*m)) speakers << q(label);
  out["speakers"] = speakers;
  return out;
}

QString FilesPageModel::historyTitle() const {
  if (!hasState()) return {};
  // The title gets the number of matches of the search, not of all stored meetings.
  return q(filespage::historyTitle(
      filespage::filteredMeetings(meetings_->storedMeetings(), meetingSearchQuery_.toStdString()).size()));
}

QVariantList FilesPageModel::historyRows() const {
  if (!hasState()) return {};
  // Holds pointers into the stored meetings, so it is built afresh for each read and dropped at
  // the end.
  const auto filtered = filespage::filteredMeetings(meetings_->storedMeetings(), meetingSearchQuery_.toStdString());
  QVariantList out;
  for (const MeetingRecord* m : filtered) {
    out << QVariantMap{{"id", q(m->id.str())},
                       {"title", q(m->title)},
                       {"subtitle", m->summary ? q(m->summary->executiveSummary) : QString()},
                       {"clock", q(TranscriptExporter::formatClock(m->durationSeconds))},
                       {"highlighted", filespage::isHighlighted(*m, filtered, meetings_->activeMeetingID())}};
  }
  return out;
}

QString FilesPageModel::noMatchText() const { return q(filespage::noMatchText(meetingSearchQuery_.toStdString())); }

void FilesPageModel::stopMeeting() {
  if (hasState()) meetings_->stopMeetingRecording();
}

void FilesPageModel::chooseSpeaker(const QString& label) {
  // A non-empty renamingSpeaker_ means that a rename is under way. The draft starts out as the
  // present label.
  renamingSpeaker_ = label;
  renameSpeakerDraft_ = label;
  emit changed();
}

void FilesPageModel::commitRename() {
  if (renamingSpeaker_.isEmpty()) return;
  // The rename applies to the meeting shown at this moment, not to one remembered from
  // chooseSpeaker().
  const MeetingRecord* m = currentMeeting();
  if (m && hasState())
    if (auto to = filespage::renameTarget(renameSpeakerDraft_.toStdString(), renamingSpeaker_.toStdString()))
      meetings_->renameMeetingSpeaker(m->id, renamingSpeaker_.toStdString(), *to);
  // Reached even if no meeting is shown or renameTarget() gives no new name, so committing always
  // ends the rename.
  renamingSpeaker_.clear();
  emit changed();
}

void FilesPageModel::cancelRename() {
  if (renamingSpeaker_.isEmpty()) return;
  // The draft text may stay behind, since chooseSpeaker() overwrites it before the next rename.
  renamingSpeaker_.clear();
  emit changed();
}

void FilesPageModel::selectMeeting(const QString& id) {
  if (!hasState()) return;
  meetings_->setActiveMeetingIDText(id);
  // A label picked in the previous meeting must not be applied to the newly selected one, which
  // commitRename() would otherwise do.
  cancelRename();
}

void FilesPageModel::deleteMeeting(const QString& id) {
  if (hasState()) meetings_->deleteMeeting(id);
}

// ---- Files

QString FilesPageModel::dropZoneText() const {
  return dropTargeted_ ? QStringLiteral("Loslassen zum Transkribieren") : QStringLiteral("Audio- oder Videodatei hier ablegen");
}

QString FilesPageModel::statusKind() const { return hasState() ? fileJobs_->transcriber().statusKind() : QString(); }

QString FilesPageModel::statusText() const {
  return hasState() ? q(filespage::statusRow(fileJobs_->transcriber().status()).text) : QString();
}

QString FilesPageModel::statusChunkText() const {
  return hasState() ? q(filespage::statusRow(fileJobs_->transcriber().status()).chunkText) : QString();
}

double FilesPageModel::statusProgress() const {
  return hasState() ? filespage::statusRow(fileJobs_->transcriber().status()).progress : 0;
}

QString FilesPageModel::statusMessage() const {
  return hasState() ? q(fileJobs_->transcriber().status().message) : QString();
}

QVariantMap FilesPageModel::result() const {
  const auto* r = hasState() ? fileJobs_->transcriber().activeResult() : nullptr;
  if (!r) return {};
  QVariantList lines;
  // Without a summary the list of lines stays empty, but its key is still present, unlike the
  // summary keys in shownMeeting().
  if (r->summary)
    for (const auto& line : filespage::summaryLines(*r->summary))
      lines << QVariantMap{{"spacer", line.spacer}, {"html", q(line.html)}};
  // The two copy labels compare against the keys that copyTranscript() and copySummary() hand to
  // flashCopy(), so the spellings must match. As there is one flag, at most one label reads as
  // copied.
  return {{"id", q(r->id.str())},
          {"fileName", q(r->fileName)},
          {"infoLine", q(filespage::resultInfoLine(*r))},
          {"hasSummary", r->summary.has_value()},
          {"summaryButtonText", r->summary ? QStringLiteral("Neu zusammenfassen") : QStringLiteral("Zusammenfassen")},
          {"summaryLines", lines},
          {"transcript", q(r->transcript)},
          {"copyTranscriptText", copiedFlag_ == "transcript" ? QStringLiteral("Kopiert") : QStringLiteral("Kopieren")},
          {"copySummaryText", copiedFlag_ == "summary" ? QStringLiteral("Kopiert") : QStringLiteral("Kopieren")}};
}

QVariantList FilesPageModel::recentFiles() const {
  if (!hasState()) return {};
  QVariantList out;
  for (const auto& r : fileJobs_->transcriber().results())
    out << QVariantMap{{"id", q(r.id.str())},
                       {"fileName", q(r.fileName)},
                       {"duration", q(filespage::formatDuration(r.audioSeconds))}};
  return out;
}

QStringList FilesPageModel::exportFormats() const {
  QStringList out;
  for (TranscriptExportFormat f : allCases<TranscriptExportFormat>()) out << q(std::string(title(f)));
  return out;
}

bool FilesPageModel::handleDrop(const QList<QUrl>& urls) {
  // Dropping a web address, then a.wav, then b.wav starts a job for a.wav and ignores the rest. A
  // file address without a path is skipped as well.
  for (const QUrl& url : urls) {
    // Only local files: a browser's web address never reaches the decoder.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) continue;
    startFileJob(url);
    return true;
  }
  return false;
}

void FilesPageModel::startFileJob(const QUrl& url) {
  if (hasState()) fileJobs_->transcribeFile(url);
}

void FilesPageModel::selectResult(const QString& id) {
  if (hasState()) fileJobs_->selectFileResult(id);
}

void FilesPageModel::deleteResult(const QString& id) {
  if (hasState()) fileJobs_->deleteFileResult(id);
}

void FilesPageModel::summarizeResult() {
  if (!hasState()) return;
  // The job is asked for by id, taken from the result that is active at the time of the click.
  if (const auto* r = fileJobs_->transcriber().activeResult()) fileJobs_->summarizeFileResult(q(r->id.str()));
}

void FilesPageModel::copyTranscript() {
  const auto* r = hasState() ? fileJobs_->transcriber().activeResult() : nullptr;
  if (!r) return;
  QGuiApplication::clipboard()->setText(q(r->transcript));
  flashCopy(QStringLiteral("transcript"));
}

void FilesPageModel::copySummary() {
  const auto* r = hasState() ? fileJobs_->transcriber().activeResult() : nullptr;
  // Nothing is copied without a summary, so the clipboard keeps what it had and no label changes.
  if (!r || !r->summary) return;
  QGuiApplication::clipboard()->setText(q(*r->summary));
  flashCopy(QStringLiteral("summary"));
}

// Called only after a result was found, so fileJobs_ is set and its scheduler can be used.
void FilesPageModel::flashCopy(const QString& key) {
  copiedFlag_ = key;
  emit changed();
  // Each click's reset clears only its own key: a later copy of the other text stays.
  QPointer<FilesPageModel> self(this);
  // The page may be destroyed before the 1500 ms are over, hence the guarded pointer. If the
  // transcript is copied at 0 ms and the summary at 1000 ms, the first callback finds the other
  // key at 1500 ms and leaves it, and the second clears it at 2500 ms.
  fileJobs_->scheduler().after(std::chrono::milliseconds(kCopyFlashMs), [self, key] {
    if (!self || self->copiedFlag_ != key) return;
    self->copiedFlag_.clear();
    emit self->changed();
  });
}

// ---- Exports

QUrl FilesPageModel::meetingExportSuggestion(const QString& meetingID, int format) const {
  const MeetingRecord* m = hasState() ? meetingWithID(*meetings_, meetingID) : nullptr;
  const auto f = formatAt(format);
  // An unknown item or format gives an empty address and no error text; a missing item is reported
  // only by the export itself.
  if (!m || !f) return {};
  return suggestionIn(filespage::suggestedExportName(m->title, fileExtension(*f), filespage::kMeetingNameFallback));
}

QUrl FilesPageModel::resultExportSuggestion(const QString& resultID, int format) const {
  const auto* r = hasState() ? resultWithID(*fileJobs_, resultID) : nullptr;
  const auto f = formatAt(format);
  if (!r || !f) return {};
  return suggestionIn(filespage::suggestedExportName(filespage::exportBaseName(r->fileName), fileExtension(*f),
                                                     filespage::kResultNameFallback));
}

bool FilesPageModel::exportMeetingTo(const QString& meetingID, int format, const QUrl& target) {
  const auto f = formatAt(format);
  // A wrong format index or a missing state returns false without touching exportError_, unlike
  // the cases below.
  if (!f || !hasState()) return false;
  // Looked up again rather than carried over from the suggestion, so the export holds the
  // meeting's content at the time of writing.
  const MeetingRecord* m = meetingWithID(*meetings_, meetingID);
  if (!m) return failExport(QStringLiteral("Das Meeting wurde inzwischen gelöscht."));
  std::optional<std::string> summary;
  // A meeting's summary has separate parts and is joined into Markdown here, whereas a file result
  // already stores its summary as text.
  if (m->summary) summary = m->summary->markdownBlock();
  return writeExport(target, TranscriptExporter::export_(m->segments, m->title, summary, *f));
}

bool FilesPageModel::exportResultTo(const QString& resultID, int format, const QUrl& target) {
  const auto f = formatAt(format);
  if (!f || !hasState()) return false;
  const auto* r = resultWithID(*fileJobs_, resultID);
  if (!r) return failExport(QStringLiteral("Die Datei wurde inzwischen aus der Liste entfernt."));
  return writeExport(target, TranscriptExporter::export_(filespage::exportSegments(*r),
                                                         filespage::exportBaseName(r->fileName), r->summary, *f));
}

// Returns false in every case so that callers can report and leave in one statement.
bool FilesPageModel::failExport(const QString& reason) {
  exportError_ = QStringLiteral("Export fehlgeschlagen: ") + reason;
  emit changed();
  return false;
}

bool FilesPageModel::writeExport(const QUrl& target, const std::string& text) {
  QString failure;
  if (!target.isLocalFile() || target.toLocalFile().isEmpty()) {
    failure = QStringLiteral("Nur lokale Ziele sind möglich.");
  } else {
    // QSaveFile writes to a temporary file and puts it in the target's place only on commit(). If
    // opening, writing or committing fails, a file already there keeps its content.
    QSaveFile file(target.toLocalFile());
    // The order matters, as each step runs only if the one before succeeded. A write that takes
    // fewer bytes than asked counts as a failure, so a cut-off text is never committed.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
      failure = file.errorString();
  }
  if (!failure.isEmpty()) return failExport(failure);
  // A successful export also removes the message left by an earlier failure.
  exportError_.clear();
  emit changed();
  return true;
}

void FilesPageModel::dismissExportError() {
  if (exportError_.isEmpty()) return;
  exportError_.clear();
  emit changed();
}

}  // namespace murvel
