// The meetings on the page "Dateien & Meetings": why a meeting has no summary, where the
// summary indicator and spinner stand, the live transcript's last lines and colours, and a
// long transcript made only as far as it is in view.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/file_transcription_service.h"
#include "app/services/user_defaults.h"
#include "app/state/meeting_state.h"
#include "app/state/state_fixture.h"
#include "app/ui/colour_tokens.h"
#include "app/ui/files/files_page_scene.h"

namespace murvel {
using testing::filesPage;
using testing::meeting;
using testing::modelOf;
}  // namespace murvel

namespace murvel {
namespace {

// "Stoppen & auswerten" without a text model: the meeting is stored, and the page says
// why it has no summary instead of saying nothing.
TEST(FilesPage, AMeetingWithoutATextModelSaysWhyItHasNoSummary) {
  testing::StateHarness h;
  UserDefaults(h.folder / "defaults.json").set(MeetingState::kMeetingConsentKey, true);
  h.refinement->refiner = [](const llmcore::RefineRequest& r) {
    return llmcore::RefinementResult{*r.selectedText, 0, llmcore::kLabelNoModel, false};
  };
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  ASSERT_TRUE(scene->click(QStringLiteral("meetingButton")));
  ASSERT_TRUE(h.state->meetings().isRecordingMeeting());
  h.advance(2000);
  scene->settle(10);
  h.audio->nextStop = {testing::speechSamples(2.0), 2.0, 0.5f};
  h.speech->say("wir fangen an", 10);
  ASSERT_TRUE(scene->click(QStringLiteral("liveStopButton")));
  h.advance(0);
  scene->settle(20);
  ASSERT_EQ(h.state->workspace().meetings.size(), 1u);
  EXPECT_FALSE(h.state->workspace().meetings.front().summary);
  ASSERT_TRUE(scene->shown(QStringLiteral("summaryNote")));
  EXPECT_EQ(scene->text(QStringLiteral("summaryNote")), QString::fromUtf8(FileTranscriptionService::kNoLanguageModel));
}

// While the summary is written, "Fasst zusammen …" stands right after the meeting's title,
// not pushed to the far end of the row.
TEST(FilesPage, TheSummaryIndicatorFollowsTheTitle) {
  testing::StateHarness h;
  UserDefaults(h.folder / "defaults.json").set(MeetingState::kMeetingConsentKey, true);
  h.refinement->refineDelay = std::chrono::seconds(30);
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  ASSERT_TRUE(scene->click(QStringLiteral("meetingButton")));
  h.advance(2000);
  scene->settle(10);
  h.audio->nextStop = {testing::speechSamples(2.0), 2.0, 0.5f};
  h.speech->say("wir fangen an", 10);
  ASSERT_TRUE(scene->click(QStringLiteral("liveStopButton")));
  h.advance(0);
  scene->settle(50);
  ASSERT_TRUE(h.state->meetings().meetingSummarizingID());
  ASSERT_TRUE(scene->shown(QStringLiteral("summarizing")));
  QQuickItem* title = scene->find(QStringLiteral("meetingTitleBlock"));
  QQuickItem* indicator = scene->find(QStringLiteral("summarizing"));
  QQuickItem* group = scene->find(QStringLiteral("selectedMeeting"));
  ASSERT_TRUE(title && indicator && group);
  const qreal titleEnd = title->mapToScene(QPointF(title->width(), 0)).x();
  const qreal indicatorStart = indicator->mapToScene(QPointF(0, 0)).x();
  EXPECT_GE(indicatorStart, titleEnd);
  EXPECT_LE(indicatorStart - titleEnd, 12);
  // The room left over lies after the indicator.
  const qreal groupEnd = group->mapToScene(QPointF(group->width(), 0)).x();
  EXPECT_GT(groupEnd - indicator->mapToScene(QPointF(indicator->width(), 0)).x(), 100);
  h.advance(30000);
  scene->settle(30);
  EXPECT_FALSE(scene->shown(QStringLiteral("summarizing")));
}

}  // namespace
}  // namespace murvel

namespace murvel {
namespace {

// A meeting of 1500 segments: the transcript holds every row but makes only those in
// view, so opening the page costs a screenful, not the whole meeting.
TEST(FilesPage, ALongTranscriptMakesOnlyTheRowsInView) {
  testing::StateHarness h;
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < 1500; ++i) lines.emplace_back(i % 2 ? "Teilnehmer" : "Ich", "Satz " + std::to_string(i));
  h.state->mutableWorkspace().meetings.push_back(meeting("Lang", lines, 6000));
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  scene->settle(30);
  FilesPageModel* model = modelOf(*scene);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->transcript()->count(), 1500);
  const auto rows = scene->findAll(QStringLiteral("meetingSegment"));
  EXPECT_GT(rows.size(), 0);
  EXPECT_LT(rows.size(), 100);
  EXPECT_EQ(scene->text(QStringLiteral("meetingSegment/segmentText")), QStringLiteral("Satz 0"));

  // Its rows follow the shown meeting: another one replaces them, a rename reaches them.
  h.state->mutableWorkspace().meetings.push_back(meeting("Kurz", {{"Ich", "Nur das"}}, 4));
  h.state->workspaceEdited();
  h.state->meetings().setActiveMeetingID(h.state->workspace().meetings.back().id);
  scene->settle(30);
  EXPECT_EQ(model->transcript()->count(), 1);
  EXPECT_EQ(scene->findAll(QStringLiteral("meetingSegment")).size(), 1);
  h.state->meetings().renameMeetingSpeaker(h.state->workspace().meetings.back().id, "Ich", "Anna");
  scene->settle(30);
  EXPECT_EQ(model->transcript()->data(model->transcript()->index(0), TranscriptListModel::speakerRole).toString(),
            QStringLiteral("ANNA"));
}

QColor colourOf(QQuickItem* item) { return item ? item->property("color").value<QColor>() : QColor(); }

// The live transcript shows the newest eight segments; the live line names both channels
// in orange, and the user's own lines ("Ich") are orange, the others' not.
TEST(FilesPage, LiveTranscriptShowsTheLastEightInTheMeetingColours) {
  testing::StateHarness h;
  UserDefaults(h.folder / "defaults.json").set(MeetingState::kMeetingConsentKey, true);
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  ASSERT_TRUE(scene->click(QStringLiteral("meetingButton")));
  ASSERT_TRUE(h.state->meetings().isCapturingSystemAudio());
  for (int window = 0; window < 5; ++window) {
    h.audio->drains.push_back(testing::speechSamples(1.0));
    h.audio->systemDrains.push_back(testing::speechSamples(1.0));
    h.speech->say("mein satz " + std::to_string(window), 10);
    h.speech->say("dein satz " + std::to_string(window), 10);
    h.advance(12000);
  }
  scene->settle(30);
  ASSERT_EQ(h.state->meetings().liveMeetingSegments().size(), 10u);
  const auto rows = scene->findAll(QStringLiteral("liveSegment"));
  ASSERT_EQ(rows.size(), 8);
  EXPECT_EQ(scene->text(QStringLiteral("liveSegment/segmentText")), QStringLiteral("Mein satz 1"));
  const QColor orange = fixedColours().orange;
  EXPECT_TRUE(scene->text(QStringLiteral("liveLine")).endsWith(QStringLiteral("MIKROFON + SYSTEMAUDIO")));
  EXPECT_EQ(colourOf(scene->find(QStringLiteral("liveLine"))), orange);
  EXPECT_FALSE(scene->shown(QStringLiteral("systemAudioHint")));
  int mine = 0, theirs = 0;
  for (QQuickItem* row : rows) {
    QQuickItem* speaker = nullptr;
    for (QQuickItem* child : row->childItems())
      if (child->objectName() == QStringLiteral("segmentSpeaker")) speaker = child;
    ASSERT_TRUE(speaker);
    const QString label = speaker->property("text").toString();
    if (label == QStringLiteral("ICH")) {
      ++mine;
      EXPECT_EQ(colourOf(speaker), orange);
    } else {
      ++theirs;
      EXPECT_EQ(label, QStringLiteral("TEILNEHMER"));
      EXPECT_NE(colourOf(speaker), orange);
    }
  }
  EXPECT_EQ(mine, 4);
  EXPECT_EQ(theirs, 4);
  h.state->meetings().stopMeetingRecording();
  h.advance(0);
}

// "Fasst zusammen …" stands only at the meeting whose summary is being made.
TEST(FilesPage, TheSummarySpinnerOnlyAtTheMeetingBeingSummarised) {
  testing::StateHarness h;
  auto& meetings = h.state->mutableWorkspace().meetings;
  meetings.push_back(meeting("Alpha", {{"Ich", "Wir planen den Start"}}, 30));
  meetings.push_back(meeting("Beta", {{"Ich", "Etwas anderes"}}, 30));
  const Uuid alpha = meetings[0].id, beta = meetings[1].id;
  h.refinement->refineDelay = std::chrono::milliseconds(5000);
  auto scene = filesPage(*h.state);
  if (!scene->root()) return;
  auto summarizing = h.state->meetings().summarizeMeeting(alpha);
  (void)summarizing;
  scene->settle(20);
  ASSERT_EQ(h.state->meetings().meetingSummarizingID(), alpha);
  EXPECT_EQ(scene->text(QStringLiteral("meetingTitle")), QStringLiteral("Alpha"));
  EXPECT_TRUE(scene->shown(QStringLiteral("summarizing")));
  h.state->meetings().setActiveMeetingID(beta);
  scene->settle(20);
  EXPECT_EQ(scene->text(QStringLiteral("meetingTitle")), QStringLiteral("Beta"));
  EXPECT_FALSE(scene->shown(QStringLiteral("summarizing")));
  h.state->meetings().setActiveMeetingID(alpha);
  scene->settle(20);
  EXPECT_TRUE(scene->shown(QStringLiteral("summarizing")));
  h.advance(5000);
  scene->settle(20);
  EXPECT_EQ(h.state->meetings().meetingSummarizingID(), std::nullopt);
  EXPECT_FALSE(scene->shown(QStringLiteral("summarizing")));
}

}  // namespace
}  // namespace murvel
