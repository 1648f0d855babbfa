// The screenshot mode offscreen: ten pictures at their sizes with content, an existing
// folder and file reused, and the user's history back in memory and untouched on disk,
// even when a sync pass that saves finishes while the demonstration history is shown.
#include <QImage>
#include <QQmlEngine>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/shell/screenshot_mode.h"
#include "app/state/meeting_state.h"
#include "app/state/state_fixture.h"
#include "app/ui/hud_model.h"
#include "app/ui/ui_test_support.h"
#include "app/ui/ui_types.h"
#include "base/atomic_file.h"
#include "core/sync/sync_engine.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

TEST(ScreenshotMode, DemonstrationHistoryHasThreeRecordsNewestFirst) {
  const TimePoint now = std::chrono::system_clock::now();
  const auto history = demonstrationHistory(now);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].createdAt, now - std::chrono::seconds(120));
  EXPECT_EQ(history[1].createdAt, now - std::chrono::seconds(900));
  EXPECT_EQ(history[2].createdAt, now - std::chrono::seconds(3600));
  EXPECT_EQ(history[0].modeName, "Professionell · Mail");
  EXPECT_TRUE(history[1].wasCommandMode);
  EXPECT_EQ(history[2].modeID, MurvelMode::notesID);
  EXPECT_EQ(history[2].finalText,
            "Drei Punkte für morgen:\n1. Design-Review mit dem Team\n2. Release-Notes fertig schreiben\n3. Beta auf "
            "Flathub freigeben");
  EXPECT_NE(history[0].id, history[1].id);
  for (const auto& r : history) {
    EXPECT_EQ(r.engineName, "Optimal (Empfohlen)");
    EXPECT_FALSE(r.audioFileName);
    EXPECT_FALSE(r.selectedInput);
  }
}

TEST(ScreenshotMode, WritesTheTenPicturesAndNeverSavesTheDemonstration) {
  testing::StateHarness h;
  // The user's own history, saved, and a sync folder whose other machine has a new word.
  DictationRecord own;
  own.id = Uuid::random();
  own.createdAt = wholeSeconds(std::chrono::system_clock::now() - std::chrono::hours(30));
  own.rawText = own.finalText = "Mein eigener Text.";
  own.modeID = "mode.standard";
  own.modeName = "Standard";
  own.engineName = "Kompakt";
  h.state->mutableWorkspace().history = {own};
  // And a meeting of the user's, the one the files page would show.
  MeetingRecord ownMeeting;
  ownMeeting.id = Uuid::random();
  ownMeeting.title = "Mein vertrauliches Meeting";
  ownMeeting.createdAt = own.createdAt;
  ownMeeting.durationSeconds = 60;
  ownMeeting.segments = {{Uuid::random(), 0, 5, std::string("Ich"), "Nur für uns."}};
  h.state->mutableWorkspace().meetings = {ownMeeting};
  h.state->meetings().setActiveMeetingID(ownMeeting.id);
  h.state->mutableWorkspace().settings.enableICloudSync = true;
  h.state->workspaceEdited();
  ASSERT_TRUE(h.state->workspaceHolder().save());
  const fs::path syncFile = h.folder / "cloud" / "Murvel" / "murvel-sync-v1.json";
  h.sync->syncFile = syncFile;
  h.state->sync().confirmSyncFolder(QString::fromStdString((h.folder / "cloud").string()));
  MurvelWorkspaceData remote = MurvelStore(h.folder / "none.json").load();
  remote.dictionary.push_back({Uuid::random(), "quorvin", "Quorvin-Fernwort"});
  MurvelSyncEngine::writeCoordinatedPacket(MurvelSyncPacket::fromWorkspace(remote, "Laptop", std::chrono::system_clock::now()),
                                           syncFile);
  // The start-up's pass is held and finishes while the pictures are made.
  h.sync->hold = true;
  // The pictures are made off screen, where there is no graphical session to speak of.
  h.platform->unavailableReason = "Keine grafische Sitzung (DISPLAY ist nicht gesetzt).";
  const fs::path workspaceFile = h.writtenWorkspace();
  const std::string before = *readFile(workspaceFile);

  // An existing folder with an old file of one of the names.
  const fs::path shots = h.folder / "shots";
  fs::create_directories(shots);
  writeFileAtomically(shots / "studio-files.png", "alt");

  QQmlEngine engine;
  registerUiTypes(engine);
  HudModel hud;
  h.attachHudModel(hud);
  bool passFinishedDuringDemo = false;
  bool demonstrationMeetingShown = false;
  QTimer::singleShot(150, [&] {
    h.sync->finishPass();
    passFinishedDuringDemo =
        h.state->workspaceHolder().savesSuspended() && !h.state->sync().isSyncing() && h.state->workspace().history.size() == 3;
    const auto& meetings = h.state->workspace().meetings;
    demonstrationMeetingShown = meetings.size() == 1 && meetings[0].title == "Wochenplanung Release" &&
                                h.state->meetings().activeMeetingID() == meetings[0].id;
  });
  const int written = renderQAScreenshots(*h.state, engine, &hud, QString::fromStdString(shots.string()), 100);
  EXPECT_EQ(written, 10);
  EXPECT_TRUE(passFinishedDuringDemo);
  EXPECT_TRUE(demonstrationMeetingShown) << "the files page showed the user's own meeting";
  bool merged = false;
  for (const auto& e : h.state->workspace().dictionary) merged |= e.written == "Quorvin-Fernwort";
  EXPECT_TRUE(merged) << "the sync pass did not bring its word";

  for (const Screenshot& shot : qaScreenshots()) {
    const fs::path path = shots / shot.fileName.toStdString();
    QImage image(QString::fromStdString(path.string()));
    ASSERT_FALSE(image.isNull()) << path;
    EXPECT_EQ(image.size(), shot.size) << path;
    EXPECT_GT(uitest::distinctColours(image, 4), 3) << path << " looks blank";
    uitest::keepShot(image, QStringLiteral("qa-") + shot.fileName.chopped(4));
  }
  // Dark where asked for.
  QImage dark(QString::fromStdString((shots / "studio-overview-dark.png").string()));
  QImage light(QString::fromStdString((shots / "studio-overview.png").string()));
  EXPECT_LT(dark.pixelColor(600, 300).lightness(), 60);
  EXPECT_GT(light.pixelColor(600, 300).lightness(), 200);
  // No picture carries the notice about its own session (a red field near the bottom).
  ASSERT_TRUE(h.state->readiness().sessionNotice());
  for (const Screenshot& shot : qaScreenshots()) {
    if (!shot.fileName.startsWith(QLatin1String("studio-"))) continue;
    QImage image(QString::fromStdString((shots / shot.fileName.toStdString()).string()));
    for (int y = shot.size.height() - 80; y < shot.size.height() - 20; y += 4)
      for (int x = 260; x < shot.size.width() - 40; x += 8) {
        const QRgb rgb = image.pixel(x, y) & 0xFFFFFF;
        ASSERT_TRUE(rgb != 0xFDECEC && rgb != 0x3A1416) << shot.fileName.toStdString() << " at " << x << "," << y;
      }
  }

  // The user's history is back in memory and the file never changed.
  ASSERT_EQ(h.state->workspace().history.size(), 1u);
  EXPECT_EQ(h.state->workspace().history[0].id, own.id);
  ASSERT_EQ(h.state->workspace().meetings.size(), 1u);
  EXPECT_EQ(h.state->workspace().meetings[0].id, ownMeeting.id);
  EXPECT_EQ(h.state->meetings().activeMeetingID(), ownMeeting.id);
  EXPECT_FALSE(h.state->workspaceHolder().savesSuspended());
  EXPECT_EQ(*readFile(h.writtenWorkspace()), before);
  // The state is left as the mode's end says.
  EXPECT_FALSE(h.state->navigation().showOnboarding());
  EXPECT_EQ(h.state->navigation().selectedTab(), SidebarTab::overview);
  EXPECT_TRUE(h.state->hud().demoPinned());
  EXPECT_EQ(h.state->dictation().activeAppName(), std::optional<std::string>("Mail"));
  EXPECT_EQ(h.state->dictation().activeModeName(), "Professionell · Mail");
}

}  // namespace
}  // namespace murvel
