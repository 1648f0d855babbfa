// The page "Dateien & Meetings" offscreen: its blocks, the call banner, the meeting
// history with search, selection, rename and delete, drops of files, exports, the copy
// flash, the summary renderer and the consent sheet over the studio window.
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <unistd.h>

#include "app/engine/file_transcription_service.h"
#include "app/services/user_defaults.h"
#include "app/state/file_jobs_state.h"
#include "app/state/meeting_state.h"
#include "app/state/state_fixture.h"
#include "app/ui/colour_tokens.h"
#include "app/ui/files/files_page_model.h"
#include "app/ui/ui_test_support.h"
#include "base/wav.h"
#include "app/ui/files/files_page_scene.h"

namespace murvel {
namespace {

using uitest::QmlScene;
using testing::filesPage;
using testing::meeting;
using testing::modelOf;
using Kind = FileTranscriptionService::Status::Kind;

// Runs the page in an offscreen QML scene over a StateHarness, whose speech, audio, refinement and
// call context the tests set as they need. A test prepares that state, clicks, types or drops by
// object name, moves the harness clock with advance(), lets the scene settle, and then compares
// the shown texts with the app state. writeWav() makes the input for file jobs and awaitJob()
// waits until one has ended. The harness is declared before the scene in each test, so the scene
// is destroyed first and the state it shows outlives it.
std::filesystem::path writeWav(const std::filesystem::path& file, double seconds = 1.0) {
  const size_t count = static_cast<size_t>(seconds * 16000);
  // The header wants the size in bytes, and a sample takes two: one second is 16000 samples and
  // 32000 bytes.
  std::string bytes = pcm16MonoWavHeader(static_cast<std::uint32_t>(count * 2), 16000);
  for (size_t i = 0; i < count; ++i) {
    // The peak of 12000 stays well inside the 16-bit range, so the cast cannot overflow.
    const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 220 * static_cast<double>(i) / 16000));
    // WAV stores samples with the low byte first.
    bytes += static_cast<char>(v & 0xff);
    bytes += static_cast<char>((v >> 8) & 0xff);
  }
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before a job opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// Drags the URLs over the item and drops them there, as a file manager does.
bool dropOn(QmlScene& scene, const QString& path, const QList<QUrl>& urls, bool* hoverShown = nullptr) {
  QQuickItem* zone = scene.find(path);
  if (!zone) return false;
  // The events go to the window and not to the item, so the centre of the zone has to be given in
  // scene coordinates.
  const QPointF at = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2));
  QMimeData mime;
  mime.setUrls(urls);
  // Enter and move come before the drop because the window finds the item under the drag from them
  // and hands the drop to that item.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(scene.window(), &enter);
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(scene.window(), &move);
  scene.settle(20);
  // The hover text can only be read between the move and the drop, since the drop puts the normal
  // text back.
  if (hoverShown) *hoverShown = scene.text(QStringLiteral("dropText")) == QStringLiteral("Loslassen zum Transkribieren");
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(scene.window(), &drop);
  scene.settle(20);
  // sendEvent() returns after the event has been handled, so the flag already holds the page's
  // answer.
  return drop.isAccepted();
}

// Waits until the transcriber is neither decoding, transcribing nor summarizing. Every round
// handles Qt events, moves the harness clock by 10 ms and sleeps briefly so other threads get
// time. After 300 rounds it returns even if the job still runs, so callers check the status or the
// results themselves. As it moves the clock, timers driven by that clock can fire in here.
void awaitJob(testing::StateHarness& h, QmlScene& scene) {
  FileTranscriber& files = h.state->fileJobs().transcriber();
  for (int i = 0; i < 300; ++i) {
    const Kind k = files.status().kind;
    if (k != Kind::decoding && k != Kind::transcribing && k != Kind::summarizing) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    h.advance(10);
    QThread::msleep(5);
  }
  scene.settle(30);
}

TEST(FilesPage, EmptyPageThenTheCallBanner) {
  testing::StateHarness h;
  h.state->bootstrapIfNeeded();
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  EXPECT_EQ(scene->text(QStringLiteral("pageTitle")), QStringLiteral("Dateien & Meetings"));
  EXPECT_EQ(scene->text(QStringLiteral("meetingButton")), QStringLiteral("Meeting aufnehmen"));
  EXPECT_TRUE(scene->shown(QStringLiteral("dropZone")));
  EXPECT_TRUE(scene->shown(QStringLiteral("emptyHint")));
  for (const char* absent : {"callBanner", "meetingSection", "meetingHistory", "resultDocument", "recentFiles",
                             "jobError", "statusRow", "transcribingRow", "exportError"})
    EXPECT_FALSE(scene->shown(QString::fromLatin1(absent))) << absent;
  EXPECT_EQ(scene->text(QStringLiteral("dropText")), QStringLiteral("Audio- oder Videodatei hier ablegen"));

  h.context->activeCall = "Zoom";
  // The banner is looked for only after harness time has passed, and the same wait follows each
  // later change of the call.
  h.advance(2000);
  scene->settle(30);
  ASSERT_TRUE(scene->shown(QStringLiteral("callBanner")));
  EXPECT_EQ(scene->text(QStringLiteral("callTitle")), QStringLiteral("Zoom erkannt"));
  ASSERT_TRUE(scene->click(QStringLiteral("ignoreCall")));
  EXPECT_FALSE(scene->shown(QStringLiteral("callBanner")));
  h.advance(2000);
  EXPECT_FALSE(scene->shown(QStringLiteral("callBanner")));  // for the rest of that call
  // The call has to end, with time for that to be noticed, before the same app name counts as a
  // new call. Without the gap the ignored call would simply go on.
  h.context->activeCall.reset();
  h.advance(2000);
  h.context->activeCall = "Zoom";
  h.advance(2000);
  scene->settle(30);
  EXPECT_TRUE(scene->shown(QStringLiteral("callBanner")));  // the next call shows it again

  // Choosing English translates the meeting's output; nothing is saved.
  FilesPageModel* model = modelOf(*scene);
  ASSERT_TRUE(model);
  // The index chosen on the page is a position in this list: 0 keeps the original language and 2
  // is English. The lines below set 2 and read it back both as a preference and as an index.
  EXPECT_EQ(model->outputLanguageTitles().size(), 26);
  EXPECT_EQ(model->outputLanguageTitles().first(), QStringLiteral("Originalsprache"));
  EXPECT_EQ(model->outputLanguageTitles().at(2), QStringLiteral("→ Englisch"));
  model->setOutputLanguageIndex(2);
  EXPECT_EQ(h.state->meetings().meetingOutputLanguage(),
            OutputLanguagePreference::translate(LanguagePreference::english));
  EXPECT_EQ(model->outputLanguageIndex(), 2);
}

TEST(FilesPage, MeetingHistorySearchSelectRenameAndDelete) {
  testing::StateHarness h;
  // The meetings are added before the scene exists, so the page finds them when it is built and no
  // change signal is needed.
  auto& meetings = h.state->mutableWorkspace().meetings;
  meetings.push_back(meeting("Zoom · 3. März, 09:05", {{"Ich", "Hallo zusammen"}, {"Teilnehmer", "Guten Morgen"}, {"Ich", "Los"}}, 125));
  meetings.push_back(meeting("Meeting · 2. März, 14:00", {{"Ich", "Prototyp steht"}}, 65));
  // The ids are copied because the deletions further down move or destroy the records they come
  // from.
  const Uuid first = meetings[0].id, second = meetings[1].id;
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;

  ASSERT_TRUE(scene->shown(QStringLiteral("meetingHistory")));
  uitest::keepShot(scene->grabWindow(), QStringLiteral("files-meetings"));
  EXPECT_EQ(scene->text(QStringLiteral("historyTitle")), QStringLiteral("Meeting-Verlauf (2)"));
  EXPECT_EQ(scene->text(QStringLiteral("meetingTitle")), QStringLiteral("Zoom · 3. März, 09:05"));
  EXPECT_EQ(scene->text(QStringLiteral("meetingInfo")), QStringLiteral("02:05 · 3 ABSCHNITTE · LOKAL"));
  // Three lines by two speakers give two chips, one for each distinct label.
  EXPECT_EQ(scene->findAll(QStringLiteral("speakerChip0")).size(), 1);
  EXPECT_EQ(scene->findAll(QStringLiteral("speakerChip1")).size(), 1);
  EXPECT_FALSE(scene->shown(QStringLiteral("speakerChip2")));

  // The search filters as typed; the no-match line quotes it as typed.
  ASSERT_TRUE(scene->type(QStringLiteral("meetingSearch"), QStringLiteral(" prototyp ")));
  EXPECT_EQ(scene->text(QStringLiteral("historyTitle")), QStringLiteral("Meeting-Verlauf (1)"));
  EXPECT_EQ(scene->text(QStringLiteral("meetingTitle")), QStringLiteral("Meeting · 2. März, 14:00"));
  ASSERT_TRUE(scene->click(QStringLiteral("clearSearch")));
  ASSERT_TRUE(scene->type(QStringLiteral("meetingSearch"), QStringLiteral("nirgends")));
  EXPECT_EQ(scene->text(QStringLiteral("noMatch")), QStringLiteral("Keine Meetings passend zu „nirgends“ gefunden."));
  // Nothing has been selected yet, so a search without matches leaves no meeting to show. With a
  // selection the meeting would stay visible.
  EXPECT_FALSE(scene->shown(QStringLiteral("selectedMeeting")));
  ASSERT_TRUE(scene->click(QStringLiteral("clearSearch")));

  // Selecting the second row shows it; rename "Ich" there through the state.
  ASSERT_TRUE(scene->click(QStringLiteral("historyRow1/select")));
  EXPECT_EQ(h.state->meetings().activeMeetingID(), second);
  EXPECT_EQ(scene->text(QStringLiteral("meetingTitle")), QStringLiteral("Meeting · 2. März, 14:00"));
  ASSERT_TRUE(scene->click(QStringLiteral("speakerChip0")));
  ASSERT_TRUE(scene->shown(QStringLiteral("renameRow")));
  EXPECT_EQ(scene->text(QStringLiteral("renameField")), QStringLiteral("Ich"));
  FilesPageModel* model = modelOf(*scene);
  ASSERT_TRUE(model);
  // The field opens with the old label, so the draft is emptied first; the typed text is then the
  // whole draft, its spaces included.
  model->setRenameSpeakerDraft(QString());
  ASSERT_TRUE(scene->type(QStringLiteral("renameField"), QStringLiteral("  Anna ")));
  EXPECT_EQ(model->renameSpeakerDraft(), QStringLiteral("  Anna "));
  ASSERT_TRUE(scene->click(QStringLiteral("renameSave")));
  EXPECT_FALSE(scene->shown(QStringLiteral("renameRow")));
  // The label is stored without the spaces that the draft still had.
  EXPECT_EQ(h.state->workspace().meetings[1].segments[0].speaker, std::optional<std::string>("Anna"));
  // The other meeting keeps its "Ich".
  EXPECT_EQ(h.state->workspace().meetings[0].segments[0].speaker, std::optional<std::string>("Ich"));

  // A rename to spaces or to the same label changes nothing and closes the row.
  for (const QString& draft : {QStringLiteral("   "), QStringLiteral("Anna")}) {
    // Saving closes the row, so each round opens it again. By now "Anna" is the stored label,
    // which makes the second draft the unchanged case.
    ASSERT_TRUE(scene->click(QStringLiteral("speakerChip0")));
    model->setRenameSpeakerDraft(draft);
    ASSERT_TRUE(scene->click(QStringLiteral("renameSave")));
    EXPECT_FALSE(scene->shown(QStringLiteral("renameRow")));
    EXPECT_EQ(h.state->workspace().meetings[1].segments[0].speaker, std::optional<std::string>("Anna"));
  }
  // "Abbrechen" closes it too.
  ASSERT_TRUE(scene->click(QStringLiteral("speakerChip0")));
  ASSERT_TRUE(scene->click(QStringLiteral("renameCancel")));
  EXPECT_FALSE(scene->shown(QStringLiteral("renameRow")));

  // Deleting the shown meeting shows the newest remaining one; the last one takes the history.
  ASSERT_TRUE(scene->click(QStringLiteral("historyRow1/delete")));
  ASSERT_EQ(h.state->workspace().meetings.size(), 1u);
  // The deleted meeting was the selected one, so the page has to fall back to the remaining record
  // and not keep an id that no longer exists.
  EXPECT_EQ(h.state->workspace().meetings[0].id, first);
  EXPECT_EQ(scene->text(QStringLiteral("meetingTitle")), QStringLiteral("Zoom · 3. März, 09:05"));
  ASSERT_TRUE(scene->click(QStringLiteral("historyRow0/delete")));
  // With the last record gone, the whole meeting section goes and not just its list.
  EXPECT_FALSE(scene->shown(QStringLiteral("meetingHistory")));
  EXPECT_FALSE(scene->shown(QStringLiteral("meetingSection")));
}

TEST(FilesPage, LiveMeetingPanel) {
  testing::StateHarness h;
  // Consent is stored beforehand, so the button starts recording at once. Without it the request
  // would open the consent sheet first.
  UserDefaults(h.folder / "defaults.json").set(MeetingState::kMeetingConsentKey, true);
  // An older meeting is needed here: with an empty history, its absence below would not show that
  // the recording hides it.
  h.state->mutableWorkspace().meetings.push_back(meeting("Alt", {{"Ich", "a"}}, 10));
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  // Lets the start of system audio fail. The recording must go on with the microphone alone, and
  // both the live line and the hint must say so.
  h.audio->systemAudioStarts = false;
  ASSERT_TRUE(scene->click(QStringLiteral("meetingButton")));
  ASSERT_TRUE(h.state->meetings().isRecordingMeeting());
  scene->settle(30);
  EXPECT_EQ(scene->text(QStringLiteral("meetingButton")), QStringLiteral("Meeting stoppen"));
  EXPECT_TRUE(scene->shown(QStringLiteral("livePanel")));
  EXPECT_FALSE(scene->shown(QStringLiteral("meetingHistory")));
  EXPECT_FALSE(scene->shown(QStringLiteral("selectedMeeting")));
  EXPECT_TRUE(scene->shown(QStringLiteral("dropZone")));
  EXPECT_TRUE(scene->text(QStringLiteral("liveLine")).endsWith(QStringLiteral("NUR MIKROFON")));
  EXPECT_TRUE(scene->shown(QStringLiteral("systemAudioHint")));
  // Nothing has been said yet, so the panel shows its waiting text.
  EXPECT_TRUE(scene->shown(QStringLiteral("liveWaiting")));
  ASSERT_TRUE(scene->click(QStringLiteral("liveStopButton")));
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
}

TEST(FilesPage, DropsTakeOneLocalFileAndShowItsJob) {
  testing::StateHarness h;
  const auto wav = writeWav(h.folder / "interview.final.wav");
  const auto text = h.folder / "notiz.txt";
  // The content is plain text, so decoding finds no audio in it and the job has to end in an
  // error.
  std::ofstream(text) << "Nur Text, keine Audiospur.\n";
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  FileTranscriber& files = h.state->fileJobs().transcriber();

  // A web address is refused at the drop and starts nothing.
  EXPECT_FALSE(dropOn(*scene, QStringLiteral("dropZone"), {QUrl("https://example.org/talk.mp3")}));
  // Refusing the drop is not enough: the transcriber must not have left its idle state either.
  EXPECT_EQ(files.status(), FileTranscriptionService::Status::idle());

  // A text file starts a job that ends in the error notice.
  EXPECT_TRUE(dropOn(*scene, QStringLiteral("dropZone"), {QUrl::fromLocalFile(QString::fromStdString(text.string()))}));
  awaitJob(h, *scene);
  ASSERT_EQ(files.status().kind, Kind::error);
  ASSERT_TRUE(scene->shown(QStringLiteral("jobError")));
  // Only the beginning is compared, because the reason after the file name comes from the decoder.
  EXPECT_TRUE(scene->text(QStringLiteral("jobError")).startsWith(QStringLiteral("Fehler bei notiz.txt: ")))
      << scene->text(QStringLiteral("jobError")).toStdString();
  EXPECT_FALSE(scene->shown(QStringLiteral("emptyHint")));

  // Of three dropped items the first local file is the one job.
  h.speech->say("Hallo aus der Datei", 12);
  bool hover = false;
  // The first URL is a web address and is passed over, the second is the WAV file and becomes the
  // job, and the text file after it is ignored. The single result below confirms that only one job
  // ran.
  EXPECT_TRUE(dropOn(*scene, QStringLiteral("dropZone"),
                     {QUrl("https://example.org/a.mp3"), QUrl::fromLocalFile(QString::fromStdString(wav.string())),
                      QUrl::fromLocalFile(QString::fromStdString(text.string()))},
                     &hover));
  EXPECT_TRUE(hover);
  EXPECT_EQ(scene->text(QStringLiteral("dropText")), QStringLiteral("Audio- oder Videodatei hier ablegen"));
  awaitJob(h, *scene);
  ASSERT_EQ(files.results().size(), 1u) << files.status().message;
  EXPECT_TRUE(scene->shown(QStringLiteral("resultDocument")));
  EXPECT_EQ(scene->text(QStringLiteral("resultName")), QStringLiteral("interview.final.wav"));
  // The audio lasts one second, and the spoken text "Hallo aus der Datei" has four words.
  EXPECT_EQ(scene->text(QStringLiteral("resultInfo")), QStringLiteral("0:01 · 4 WÖRTER"));
  EXPECT_EQ(scene->text(QStringLiteral("resultTranscript")).toStdString(), files.results()[0].transcript);
  EXPECT_EQ(scene->text(QStringLiteral("summarizeButton")), QStringLiteral("Zusammenfassen"));
  // One result is already shown as the document, so the list of recent files appears only from the
  // second on.
  EXPECT_FALSE(scene->shown(QStringLiteral("recentFiles")));
  EXPECT_FALSE(scene->shown(QStringLiteral("emptyHint")));

  // A second result brings the list; a row selects, the bin deletes.
  h.speech->say("Zweite Datei", 12);
  // The same file is dropped again and must add a second result, not replace the first.
  ASSERT_TRUE(dropOn(*scene, QStringLiteral("dropZone"), {QUrl::fromLocalFile(QString::fromStdString(wav.string()))}));
  awaitJob(h, *scene);
  ASSERT_EQ(files.results().size(), 2u);
  ASSERT_TRUE(scene->shown(QStringLiteral("recentFiles")));
  // The row number is the position in results(), so row 1 has to activate the result at index 1.
  ASSERT_TRUE(scene->click(QStringLiteral("recentFile1/select")));
  EXPECT_EQ(files.activeResult()->id, files.results()[1].id);
  ASSERT_TRUE(scene->click(QStringLiteral("recentFile0/delete")));
  EXPECT_EQ(files.results().size(), 1u);
  EXPECT_FALSE(scene->shown(QStringLiteral("recentFiles")));
}

TEST(FilesPage, ExportsWriteTheFileOrSayWhyNot) {
  testing::StateHarness h;
  // The inner ".m4a" is part of the name. The proposals below must cut only ".wav" and keep the
  // rest.
  const auto wav = writeWav(h.folder / "interview.m4a.wav");
  h.speech->say("Ein kurzer Satz", 12);
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  FilesPageModel* model = modelOf(*scene);
  ASSERT_TRUE(model);
  model->startFileJob(QUrl::fromLocalFile(QString::fromStdString(wav.string())));
  awaitJob(h, *scene);
  ASSERT_TRUE(h.state->fileJobs().transcriber().activeResult());
  // Exports name their item by this id, so they do not depend on which result is active at the
  // time.
  const QString resultID = QString::fromStdString(h.state->fileJobs().transcriber().activeResult()->id.str());

  // The numbers passed to the export calls are positions in this list: 0 is text, 1 Markdown, 2
  // SRT and 3 WebVTT.
  const QStringList formats = model->exportFormats();
  ASSERT_EQ(formats, (QStringList{"Text (.txt)", "Markdown (.md)", "Untertitel (.srt)", "WebVTT (.vtt)"}));
  EXPECT_EQ(model->resultExportSuggestion(resultID, 2).fileName(), QStringLiteral("interview.m4a.srt"));
  EXPECT_EQ(model->resultExportSuggestion(resultID, 1).fileName(), QStringLiteral("interview.m4a.md"));

  const auto target = h.folder / "out.srt";
  ASSERT_TRUE(model->exportResultTo(resultID, 2, QUrl::fromLocalFile(QString::fromStdString(target.string()))));
  std::ifstream in(target);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  // One second of audio gives a cue from 0 to 1 s, and SRT writes a comma before the milliseconds.
  EXPECT_NE(written.find("00:00:00,000 --> 00:00:01,000"), std::string::npos) << written;
  EXPECT_NE(written.find("Ein kurzer Satz"), std::string::npos);
  EXPECT_FALSE(scene->shown(QStringLiteral("exportError")));

  // Through the menu: the save dialog opens on the proposed name.
  ASSERT_TRUE(scene->click(QStringLiteral("resultExport")));
  ASSERT_TRUE(scene->click(QStringLiteral("exportFormat3")));
  // The dialog is looked up below its own button, since the meeting export has a dialog of the
  // same name.
  QObject* dialog = scene->find(QStringLiteral("resultExport"))->findChild<QObject*>(QStringLiteral("exportDialog"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName(), QStringLiteral("interview.m4a.vtt"));
  // Cancelling the dialog writes nothing.
  QMetaObject::invokeMethod(dialog, "reject");
  scene->settle(20);
  EXPECT_FALSE(std::filesystem::exists(QDir::home().filePath(QStringLiteral("interview.m4a.vtt")).toStdString()));
  EXPECT_TRUE(model->exportError().isEmpty());

  // A folder the user may not write into: the failure is said, not swallowed.
  const auto locked = h.folder / "gesperrt";
  std::filesystem::create_directories(locked);
  // Read and execute without write: the folder can be entered, but no file can be created in it.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const auto refused = locked / "out.txt";
  // The result is kept and checked later, so that the permissions are restored before a failed
  // assertion can leave the test and keep the folder locked.
  const bool wrote = model->exportResultTo(resultID, 0, QUrl::fromLocalFile(QString::fromStdString(refused.string())));
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  // Root may write in spite of the permission bits, so the refusal can be expected only of other
  // users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(wrote);
    scene->settle(20);
    ASSERT_TRUE(scene->shown(QStringLiteral("exportError")));
    EXPECT_TRUE(scene->text(QStringLiteral("exportError")).startsWith(QStringLiteral("Export fehlgeschlagen: ")));
    EXPECT_FALSE(std::filesystem::exists(refused));
  }
  // A target in a folder that does not exist fails for everyone, root included.
  EXPECT_FALSE(model->exportResultTo(
      resultID, 0, QUrl::fromLocalFile(QString::fromStdString((h.folder / "fehlt" / "x.txt").string()))));
  scene->settle(20);
  EXPECT_TRUE(scene->text(QStringLiteral("exportError")).startsWith(QStringLiteral("Export fehlgeschlagen: ")));
  // A target has to be a local file; a web address is refused as well.
  EXPECT_FALSE(model->exportResultTo(resultID, 0, QUrl("https://example.org/x.txt")));

  // Meetings export under their title, made safe for a file name.
  h.state->mutableWorkspace().meetings.push_back(meeting("../Zoom · 3. März, 09:05", {{"Ich", "Hallo"}}, 5));
  // The record was written straight into the workspace, so the test sends the change signal itself
  // to tell the page about it.
  emit h.state->workspaceChanged();
  const QString meetingID = QString::fromStdString(h.state->workspace().meetings.back().id.str());
  // The slash becomes "-" and the dots at the front go: "../Zoom" turns into "..-Zoom" and then
  // "-Zoom".
  EXPECT_EQ(model->meetingExportSuggestion(meetingID, 2).fileName(), QStringLiteral("-Zoom · 3. März, 09:05.srt"));
  // A meeting whose title is empty is not proposed as a hidden ".txt" or a bare "txt".
  h.state->mutableWorkspace().meetings.push_back(meeting("", {{"Ich", "Hallo"}}, 5));
  emit h.state->workspaceChanged();
  const QString untitledID = QString::fromStdString(h.state->workspace().meetings.back().id.str());
  EXPECT_EQ(model->meetingExportSuggestion(untitledID, 0).fileName(), QStringLiteral("Meeting.txt"));
  const auto md = h.folder / "meeting.md";
  ASSERT_TRUE(model->exportMeetingTo(meetingID, 1, QUrl::fromLocalFile(QString::fromStdString(md.string()))));
  EXPECT_TRUE(std::filesystem::file_size(md) > 0);
  // The failed exports above left a message, so a successful one has to clear it.
  EXPECT_TRUE(model->exportError().isEmpty());
}

// Returns the whole file as text. A file that cannot be opened gives an empty string, so a search
// for the expected text fails instead of crashing.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Picks the first format in the export menu of `button`; the save dialog stays open.
QObject* openExportDialog(QmlScene& scene, const QString& button) {
  // The menu has to be open before its entry can be clicked, hence the order. A failed click ends
  // in a null pointer, which callers assert on before they use the dialog.
  if (!scene.click(button) || !scene.click(QStringLiteral("exportFormat0"))) return nullptr;
  QQuickItem* item = scene.find(button);
  QObject* d = item ? item->findChild<QObject*>(QStringLiteral("exportDialog")) : nullptr;
  return d;
}

// Stands in for the user pressing save: it puts the target into the dialog and then emits the
// accepted signal. The target has to be set first, as the export triggered by the signal takes it
// from there.
void acceptExportDialog(QmlScene& scene, QObject* dialog, const std::filesystem::path& target) {
  dialog->setProperty("selectedFile", QUrl::fromLocalFile(QString::fromStdString(target.string())));
  // The offscreen platform draws no save dialog to click in: what its "Speichern" emits.
  QMetaObject::invokeMethod(dialog, "accepted");
  scene.settle(20);
}

// Checks that an export stays bound to the item whose menu was opened, whatever happens while the
// dialog is up. The result part and the meeting part follow the same pattern: open the dialog,
// make another item active, accept; then open it again, delete its item, accept.
TEST(FilesPage, ExportWritesTheItemItsMenuWasOpenedFor) {
  testing::StateHarness h;
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  FilesPageModel* model = modelOf(*scene);
  ASSERT_TRUE(model);
  FileTranscriber& files = h.state->fileJobs().transcriber();

  // A file job that ends while the dialog is open makes its result the active one.
  h.speech->say("Inhalt von Alpha", 12);
  model->startFileJob(QUrl::fromLocalFile(QString::fromStdString(writeWav(h.folder / "Alpha.wav").string())));
  awaitJob(h, *scene);
  QObject* dialog = openExportDialog(*scene, QStringLiteral("resultExport"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName(), QStringLiteral("Alpha.txt"));
  // From here the dialog for Alpha is open while a second job runs to its end.
  h.speech->say("Inhalt von Beta", 12);
  model->startFileJob(QUrl::fromLocalFile(QString::fromStdString(writeWav(h.folder / "Beta.wav").string())));
  awaitJob(h, *scene);
  // Makes sure that the active result has really changed; otherwise the export below would prove
  // nothing.
  ASSERT_EQ(files.activeResult()->fileName, "Beta.wav");
  acceptExportDialog(*scene, dialog, h.folder / "Alpha.txt");
  std::string written = readFile(h.folder / "Alpha.txt");
  EXPECT_NE(written.find("Inhalt von Alpha"), std::string::npos) << written;
  // Finding Alpha's text is only half of the check: nothing of the result that is active now may
  // be in the file.
  EXPECT_EQ(written.find("Beta"), std::string::npos) << written;

  // The result deleted meanwhile: nothing is written and the notice says so.
  dialog = openExportDialog(*scene, QStringLiteral("resultExport"));
  ASSERT_TRUE(dialog);
  // Alpha's result is still in the list, so an export that fell back to the active result would
  // write a file here. It has to fail instead.
  model->deleteResult(QString::fromStdString(files.activeResult()->id.str()));
  scene->settle(20);
  acceptExportDialog(*scene, dialog, h.folder / "Beta.txt");
  EXPECT_FALSE(std::filesystem::exists(h.folder / "Beta.txt"));
  ASSERT_TRUE(scene->shown(QStringLiteral("exportError")));
  EXPECT_TRUE(scene->text(QStringLiteral("exportError")).startsWith(QStringLiteral("Export fehlgeschlagen: ")));
  // Clears the notice so that the meeting part starts without an error.
  model->dismissExportError();

  // A meeting: another one selected while the dialog is open, then the chosen one deleted.
  auto& meetings = h.state->mutableWorkspace().meetings;
  meetings.push_back(meeting("Alpha", {{"Ich", "Alpha sagt etwas"}}, 5));
  meetings.push_back(meeting("Beta", {{"Ich", "Beta sagt etwas"}}, 5));
  // Both ids are copied, as Beta's record is deleted below.
  const Uuid alpha = meetings[0].id;
  const Uuid beta = meetings[1].id;
  emit h.state->workspaceChanged();
  // Selects Alpha explicitly, so the test does not depend on which meeting the page would show by
  // itself.
  h.state->meetings().setActiveMeetingID(alpha);
  scene->settle(20);
  dialog = openExportDialog(*scene, QStringLiteral("meetingExport"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName(), QStringLiteral("Alpha.txt"));
  h.state->meetings().setActiveMeetingID(beta);
  scene->settle(20);
  acceptExportDialog(*scene, dialog, h.folder / "Meeting-Alpha.txt");
  written = readFile(h.folder / "Meeting-Alpha.txt");
  EXPECT_NE(written.find("Alpha sagt etwas"), std::string::npos) << written;
  EXPECT_EQ(written.find("Beta"), std::string::npos) << written;
  EXPECT_TRUE(model->exportError().isEmpty());

  dialog = openExportDialog(*scene, QStringLiteral("meetingExport"));
  ASSERT_TRUE(dialog);
  // The dialog was opened for Beta, the active meeting. Alpha remains, so again a wrong fallback
  // would show up as a written file.
  h.state->meetings().deleteMeeting(beta);
  scene->settle(20);
  acceptExportDialog(*scene, dialog, h.folder / "Meeting-Beta.txt");
  EXPECT_FALSE(std::filesystem::exists(h.folder / "Meeting-Beta.txt"));
  EXPECT_TRUE(scene->text(QStringLiteral("exportError")).startsWith(QStringLiteral("Export fehlgeschlagen: ")));
}

TEST(FilesPage, SummaryIsRenderedWithoutMarkupOfItsOwnAndCopiesFlash) {
  testing::StateHarness h;
  // The text mixes the supported emphasis with a tag, an image, a script link, an empty line and a
  // Unicode line separator, to show which of them take effect.
  const std::string summary =
      "- **Wichtig:** <b>kein Tag</b>\n* <img src=\"http://example.org/x.png\">\n[x](javascript:alert(1))\n\nEnde `code`"
      "\u2028a    b\tc";
  // Every request gets this fixed summary, so the test looks at the rendering alone.
  h.refinement->refiner = [&](const llmcore::RefineRequest&) {
    return llmcore::RefinementResult{summary, 5, "Kompakt", true};
  };
  h.speech->say("Worte der Datei", 12);
  const auto wav = writeWav(h.folder / "talk.wav");
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  FilesPageModel* model = modelOf(*scene);
  ASSERT_TRUE(model);
  model->startFileJob(QUrl::fromLocalFile(QString::fromStdString(wav.string())));
  awaitJob(h, *scene);
  // Summarizing is a job of its own with its own status, so it is awaited just like the
  // transcription before it.
  ASSERT_TRUE(scene->click(QStringLiteral("summarizeButton")));
  awaitJob(h, *scene);
  const auto* result = h.state->fileJobs().transcriber().activeResult();
  ASSERT_TRUE(result && result->summary) << h.state->fileJobs().transcriber().status().message;
  ASSERT_TRUE(scene->shown(QStringLiteral("summaryBlock")));
  uitest::keepShot(scene->grabWindow(), QStringLiteral("files-result"));
  EXPECT_EQ(scene->text(QStringLiteral("summarizeButton")), QStringLiteral("Neu zusammenfassen"));

  // What each line shows: the input's tags and links as text, only our emphasis applied,
  // its spaces and tabs as written, a new line at every line break character.
  struct {
    int line;
    const char* plain;
    bool bold;
  } lines[] = {{0, "• Wichtig: <b>kein Tag</b>", true},
               {1, "• <img src=\"http://example.org/x.png\">", false},
               {2, "[x](javascript:alert(1))", false},
               {4, "Ende code", false},
               {5, "a    b\tc", false}};
  for (const auto& c : lines) {
    QQuickItem* item = scene->find(QStringLiteral("summaryLine%1").arg(c.line));
    ASSERT_TRUE(item) << c.line;
    auto* doc = item->property("textDocument").value<QQuickTextDocument*>();
    ASSERT_TRUE(doc);
    QTextDocument* text = doc->textDocument();
    // The plain text is what the reader sees. A tag that had been taken as markup would be missing
    // from it.
    EXPECT_EQ(text->toPlainText().toStdString(), c.plain);
    bool anyBold = false, anyAnchor = false, anyImage = false;
    // Character formats belong to fragments within a block, so both levels are walked to find bold
    // text, links and images anywhere in the line.
    for (QTextBlock b = text->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        anyBold |= f.fontWeight() >= QFont::Bold;
        anyAnchor |= f.isAnchor();
        anyImage |= f.isImageFormat();
      }
    EXPECT_EQ(anyBold, c.bold) << c.line;
    EXPECT_FALSE(anyAnchor) << c.line;
    EXPECT_FALSE(anyImage) << c.line;
    // This height type adds a fixed distance between lines instead of scaling them, here 3 pixels.
    EXPECT_EQ(text->begin().blockFormat().lineHeightType(), QTextBlockFormat::LineDistanceHeight) << c.line;
    EXPECT_DOUBLE_EQ(text->begin().blockFormat().lineHeight(), 3) << c.line;
  }
  // The transcript's lines lie further apart than the summary's, every paragraph of it.
  QQuickItem* transcript = scene->find(QStringLiteral("resultTranscript"));
  ASSERT_TRUE(transcript);
  QTextDocument* transcriptText = transcript->property("textDocument").value<QQuickTextDocument*>()->textDocument();
  // Block formats are set per paragraph, so checking the first would say nothing about the others.
  for (QTextBlock b = transcriptText->begin(); b.isValid(); b = b.next()) {
    EXPECT_EQ(b.blockFormat().lineHeightType(), QTextBlockFormat::LineDistanceHeight);
    EXPECT_DOUBLE_EQ(b.blockFormat().lineHeight(), 4.5);
  }

  // Copy the transcript, then the summary within 1.5 s: only the summary reads "Kopiert".
  ASSERT_TRUE(scene->click(QStringLiteral("copyTranscript")));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), result->transcript);
  EXPECT_EQ(scene->text(QStringLiteral("copyTranscript")), QStringLiteral("Kopiert"));
  h.advance(1000);
  ASSERT_TRUE(scene->click(QStringLiteral("copySummary")));
  // The clipboard gets the summary as it was written, with its Markdown, not the rendered text.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), summary);
  scene->settle(10);
  // Only one second has passed, so the first label has changed back because of the second copy and
  // not because its own time ran out.
  EXPECT_EQ(scene->text(QStringLiteral("copyTranscript")), QStringLiteral("Kopieren"));
  EXPECT_EQ(scene->text(QStringLiteral("copySummary/label")), QStringLiteral("Kopiert"));
  h.advance(500);  // the transcript's reset leaves the summary's flag alone
  scene->settle(10);
  EXPECT_EQ(scene->text(QStringLiteral("copySummary/label")), QStringLiteral("Kopiert"));
  // Now 1.5 s have passed since the summary was copied, so its own reset is due.
  h.advance(1000);
  scene->settle(10);
  EXPECT_EQ(scene->text(QStringLiteral("copySummary/label")), QStringLiteral("Kopieren"));

  // Copying the same text twice 1 s apart: the first reset clears it 0.5 s after the second.
  ASSERT_TRUE(scene->click(QStringLiteral("copyTranscript")));
  h.advance(1000);
  ASSERT_TRUE(scene->click(QStringLiteral("copyTranscript")));
  h.advance(500);
  scene->settle(10);
  EXPECT_EQ(scene->text(QStringLiteral("copyTranscript")), QStringLiteral("Kopieren"));
}

// Follows the consent question through a cancelled request, a confirmed one and a later one that
// no longer asks. The sheet belongs to the studio window, so this test builds that window in place
// of the files page and hands it the state as appState.
TEST(MeetingConsentSheet, OverTheWizardUntilAcceptedOnce) {
  testing::StateHarness h;
  // The wizard has to be showing, or the test would not prove that the sheet appears above it.
  ASSERT_TRUE(h.state->navigation().showOnboarding());
  QmlScene scene(QStringLiteral("import Murvel.Views\nStudioWindow {}"),
                 {{QStringLiteral("appState"), QVariant::fromValue(h.state.get())}});
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  EXPECT_FALSE(scene.shown(QStringLiteral("meetingConsentSheet")));

  // Without stored consent a request opens the sheet and keeps the app name pending; recording
  // waits for the answer.
  h.state->meetings().requestMeetingRecording(QStringLiteral("Zoom"));
  scene.settle();
  ASSERT_TRUE(scene.shown(QStringLiteral("meetingConsentSheet")));
  uitest::keepShot(scene.grabWindow(), QStringLiteral("meeting-consent"));
  EXPECT_EQ(scene.text(QStringLiteral("meetingConsentSheet/caption")), QStringLiteral("2-KANAL-MEETING · § 201 STGB"));
  EXPECT_EQ(scene.text(QStringLiteral("meetingConsentSheet/title")), QStringLiteral("Vor der Aufnahme kurz Bescheid geben."));
  QQuickItem* sheet = scene.find(QStringLiteral("meetingConsentSheet"));
  EXPECT_EQ(sheet->width(), 420);
  QQuickItem* explanation = scene.find(QStringLiteral("meetingConsentSheet/explanation"));
  EXPECT_LE(explanation->width(), 364);
  EXPECT_GT(explanation->height(), 20);  // wraps rather than cuts

  ASSERT_TRUE(scene.click(QStringLiteral("meetingConsentSheet/cancelButton")));
  scene.settle();
  EXPECT_FALSE(scene.shown(QStringLiteral("meetingConsentSheet")));
  EXPECT_FALSE(h.state->meetings().showMeetingConsentSheet());
  // Cancelling forgets the pending app and stores no consent, so the next request asks again.
  EXPECT_EQ(h.state->meetings().pendingMeetingSourceApp(), std::nullopt);
  EXPECT_FALSE(h.state->meetings().meetingConsentAcknowledged());
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());

  h.state->meetings().requestMeetingRecording(QStringLiteral("Zoom"));
  scene.settle();
  ASSERT_TRUE(scene.shown(QStringLiteral("meetingConsentSheet")));
  ASSERT_TRUE(scene.click(QStringLiteral("meetingConsentSheet/confirmButton")));
  scene.settle();
  EXPECT_FALSE(scene.shown(QStringLiteral("meetingConsentSheet")));
  EXPECT_TRUE(h.state->meetings().meetingConsentAcknowledged());
  EXPECT_TRUE(h.state->meetings().isRecordingMeeting());
  // The name kept while the sheet was open has to reach the recording that the confirmation
  // starts.
  EXPECT_EQ(h.state->meetings().meetingSourceApp(), "Zoom");
  h.state->meetings().stopMeetingRecording();
  h.advance(10);
  // Consent is now stored, so this request starts recording without the sheet, even with an empty
  // app name.
  h.state->meetings().requestMeetingRecording(QString());
  scene.settle();
  EXPECT_FALSE(scene.shown(QStringLiteral("meetingConsentSheet")));
  EXPECT_TRUE(h.state->meetings().isRecordingMeeting());
  h.state->meetings().stopMeetingRecording();
  h.advance(10);
}

}  // namespace
}  // namespace murvel
