// The tray panel offscreen on fake services: warnings, dictation button, profile rows,
// output language, the newest dictations and the commands.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/shell/tray_extra.h"
#include "app/state/state_fixture.h"
#include "app/ui/murvel_theme.h"
#include "app/ui/page_driver.h"
#include "app/ui/tray/tray_panel_model.h"
#include "app/ui/ui_test_support.h"
#include "core/workspace/workspace_store.h"

namespace murvel {
namespace {

using uitest::QmlScene;

// Exercises the tray panel from the drawn items down to the state: clicks go through the model,
// and the tests then look at the state, the fake services or the saved workspace. In the other
// direction they alter a fake or the state, let the scene settle and read the rows and texts back.
// Panel joins one model and one scene to a harness state, which must be declared before it so that
// it outlives both. The popup placement at the end is plain geometry and needs no scene.
struct Panel {
  explicit Panel(MurvelAppState& state) {
    // The features go in before the scene is built, so the first bindings already read a connected
    // model.
    testing::handFeatures(model, state);
    scene = std::make_unique<QmlScene>(QStringLiteral("import Murvel.Views\nTrayPanel {}"),
                                       QVariantMap{{QStringLiteral("model"), QVariant::fromValue(&model)}});
    // A constructor cannot use the ASSERT macros, which return from a void function, so a failed
    // load is recorded here and the test goes on.
    EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
  }
  // Declared before the scene, so it is destroyed after it: the QML items hold a plain pointer to
  // this model.
  TrayPanelModel model;
  std::unique_ptr<QmlScene> scene;
};

// Both texts are equal, so the checks do not depend on which one is read; the random identifier
// keeps records apart.
DictationRecord record(const std::string& text) {
  DictationRecord r;
  r.id = Uuid::random();
  r.finalText = text;
  r.rawText = text;
  return r;
}

TEST(TrayPanel, WarningRowShowsTheFirstProblemAndLeadsToTheSettings) {
  testing::StateHarness h;
  h.state->settings().completeOnboarding();
  Panel p(*h.state);
  EXPECT_FALSE(p.scene->shown(QStringLiteral("warningRow")));
  // Three problems at once: the missing microphone permission is the one that has to be shown.
  h.platform->micAuthorized = false;
  h.platform->trusted = false;
  h.speech->speechState = SpeechServices::SpeechStatus::failed;
  // The fakes are plain fields that announce nothing when set, so the change has to be reported by
  // hand before the row can follow.
  h.platform->statusChanged();
  p.scene->settle(20);
  EXPECT_EQ(p.scene->text(QStringLiteral("warningText")), QStringLiteral("Mikrofon-Freigabe fehlt"));
  h.platform->micAuthorized = true;
  h.platform->trusted = true;
  h.speech->speechState = SpeechServices::SpeechStatus::downloading;
  // Just under complete, to show that the percentage is cut off and not rounded: 0.999 gives 99 %,
  // where rounding would already claim 100 %.
  h.speech->speechProgress = 0.999;
  h.platform->statusChanged();
  p.scene->settle(20);
  EXPECT_EQ(p.scene->text(QStringLiteral("warningText")), QStringLiteral("Sprachpaket lädt (99 %)"));
  QSignalSpy activate(&h.state->navigation(), &NavigationState::activateStudioRequested);
  ASSERT_TRUE(p.scene->click(QStringLiteral("warningRow")));
  EXPECT_EQ(h.state->navigation().selectedTab(), SidebarTab::settings);
  EXPECT_EQ(activate.count(), 1);
  // Already on the settings page: only the window comes forward.
  QSignalSpy tabChanges(&h.state->navigation(), &NavigationState::selectedTabChanged);
  p.scene->click(QStringLiteral("warningRow"));
  EXPECT_EQ(tabChanges.count(), 0);
  EXPECT_EQ(activate.count(), 2);
  // Idle is not a problem to warn about, so with both permissions back the row disappears.
  h.speech->speechState = SpeechServices::SpeechStatus::idle;
  h.platform->statusChanged();
  p.scene->settle(20);
  EXPECT_FALSE(p.scene->shown(QStringLiteral("warningRow")));
}

TEST(TrayPanel, DictationButtonTogglesAndNamesTheAction) {
  testing::StateHarness h;
  Panel p(*h.state);
  EXPECT_EQ(p.model.dictationTitle(), QStringLiteral("Diktieren"));
  ASSERT_TRUE(p.scene->click(QStringLiteral("dictationButton")));
  EXPECT_EQ(h.state->hud().phase(), DictationPhase::recording(true));
  EXPECT_EQ(p.scene->text(QStringLiteral("dictationButton")), QStringLiteral("Aufnahme beenden"));
  // The fake recorder's result must be set before the second click, which stops the recording and
  // fetches it.
  h.audio->nextStop = {testing::speechSamples(1.0), 1.0, 0.5f};
  h.speech->say("hallo", 100, 500);
  p.scene->click(QStringLiteral("dictationButton"));
  h.advance(200);
  // The next click only proves something in this phase; once idle again, the button would start a
  // new recording.
  ASSERT_EQ(h.state->hud().phase(), DictationPhase::transcribing());
  // A copy, not a reference, so that the comparison after the click can notice added events.
  const auto events = h.journal->events;
  p.scene->click(QStringLiteral("dictationButton"));
  EXPECT_EQ(h.journal->events, events);
  // The title follows the recording, not the work after it: it is back to the start action while
  // the transcription still runs.
  EXPECT_EQ(p.scene->text(QStringLiteral("dictationButton")), QStringLiteral("Diktieren"));
}

TEST(TrayPanel, ProfileRowsMarkOneChoiceAndPinOrFreeTheMode) {
  testing::StateHarness h;
  Panel p(*h.state);
  const auto& modes = h.state->workspace().modes;
  // Row 2 is clicked below and needs a second mode behind it.
  ASSERT_GE(modes.size(), 2u);
  // Collects the index of every selected row, so comparing with a one-element list also proves
  // that no other row is marked.
  auto marked = [&] {
    std::vector<int> rows;
    const QVariantList list = p.model.profileRows();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].toMap().value(QStringLiteral("selected")).toBool()) rows.push_back(i);
    return rows;
  };
  // Row 0 is the automatic choice and shifts the modes by one: row 2 stands for modes[1].
  EXPECT_EQ(p.model.profileRows().size(), static_cast<int>(modes.size()) + 1);
  EXPECT_EQ(p.scene->text(QStringLiteral("profileRow0/title")), QStringLiteral("Automatisch nach App"));
  EXPECT_EQ(marked(), std::vector<int>{0});
  ASSERT_TRUE(p.scene->click(QStringLiteral("profileRow2")));
  EXPECT_FALSE(h.state->workspace().settings.autoRouteByApp);
  EXPECT_EQ(h.state->workspace().settings.selectedModeID, modes[1].id);
  EXPECT_EQ(marked(), std::vector<int>{2});
  EXPECT_TRUE(p.scene->shown(QStringLiteral("profileRow2/checkmark")));
  EXPECT_FALSE(p.scene->shown(QStringLiteral("profileRow0/checkmark")));
  // Saved at once.
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().settings.selectedModeID, modes[1].id);
  p.scene->click(QStringLiteral("profileRow0"));
  EXPECT_TRUE(h.state->workspace().settings.autoRouteByApp);
  EXPECT_EQ(h.state->workspace().settings.selectedModeID, modes[1].id);  // kept
  // Automatic routing outranks the kept identifier: row 2 loses its mark although its mode is
  // still the stored one.
  EXPECT_EQ(marked(), std::vector<int>{0});
  // A pinned identifier that names no mode marks nothing.
  h.state->settings().selectManualMode(std::string("mode.gone"));
  // Row 0 is unmarked as well, since selecting a mode by hand ends the automatic routing.
  EXPECT_TRUE(marked().empty());
}

TEST(TrayPanel, OutputLanguageIsSavedAtOnce) {
  testing::StateHarness h;
  Panel p(*h.state);
  EXPECT_EQ(p.model.outputLanguageTitles().first(), QStringLiteral("Wie gesprochen"));
  EXPECT_EQ(p.model.outputLanguageTitles().size(), 26);
  EXPECT_EQ(p.model.outputLanguageIndex(), 0);
  p.model.setOutputLanguageIndex(2);
  // The picker's index counts straight into this list, with no shift as in the profile rows; entry
  // 0 is the language as spoken.
  const OutputLanguagePreference chosen = OutputLanguagePreference::allOptions()[2];
  EXPECT_EQ(h.state->workspace().settings.outputLanguage, chosen);
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().settings.outputLanguage, chosen);
  p.scene->settle(20);
  // The choice was made on the model, so this checks that the drawn picker follows it.
  EXPECT_EQ(p.scene->find(QStringLiteral("outputLanguage"))->property("currentIndex").toInt(), 2);
  p.model.setOutputLanguageIndex(0);
  EXPECT_TRUE(MurvelStore(h.writtenWorkspace()).load().settings.outputLanguage.isSameAsSpoken());
  // The picker is drawn in the panel's colours, dark ones too.
  MurvelTheme::setWindowAppearance(p.scene->window(), QStringLiteral("dark"));
  p.scene->settle(20);
  QQuickItem* picker = p.scene->find(QStringLiteral("outputLanguage"));
  EXPECT_EQ(picker->property("background").value<QQuickItem*>()->property("color").value<QColor>(),
            MurvelTheme::forObject(p.scene->root())->field());
  // The comparison above would also hold if both colours had stayed light; this makes sure the
  // theme really turned dark.
  EXPECT_LT(MurvelTheme::forObject(p.scene->root())->field().lightness(), 80);
}

TEST(TrayPanel, RecentSectionCopiesTheThreeNewestWholeTexts) {
  testing::StateHarness h;
  Panel p(*h.state);
  EXPECT_FALSE(p.scene->shown(QStringLiteral("recentRow0")));
  // A reference into the live workspace. Writing through it tells nobody, so each assignment is
  // followed by workspaceEdited().
  auto& history = h.state->mutableWorkspace().history;
  history = {record("Erste Zeile\nzweite Zeile"), record("zwei")};
  h.state->workspaceEdited();
  p.scene->settle(20);
  EXPECT_TRUE(p.scene->shown(QStringLiteral("recentRow1")));
  EXPECT_FALSE(p.scene->shown(QStringLiteral("recentRow2")));
  // The row shows the first line only, while the click below copies both lines.
  EXPECT_EQ(p.scene->text(QStringLiteral("recentRow0/text")), QStringLiteral("Erste Zeile"));
  ASSERT_TRUE(p.scene->click(QStringLiteral("recentRow0")));
  ASSERT_EQ(h.output->clipboardTexts.size(), 1u);
  EXPECT_EQ(h.output->clipboardTexts.back(), "Erste Zeile\nzweite Zeile");
  history = {record("a"), record("b"), record("c"), record("d")};
  h.state->workspaceEdited();
  p.scene->settle(20);
  // The list order counts as newest first, so the fourth record, "d", is the one left out.
  EXPECT_EQ(p.model.recentTexts(), (QStringList{"a", "b", "c"}));
  p.scene->click(QStringLiteral("recentRow2"));
  EXPECT_EQ(h.output->clipboardTexts.back(), "c");
}

TEST(TrayPanel, CommandsOpenTheStudioCheckForUpdatesAndQuit) {
  testing::StateHarness h;
  h.state->navigation().setSelectedTab(SidebarTab::snippets);
  Panel p(*h.state);
  QSignalSpy activate(&h.state->navigation(), &NavigationState::activateStudioRequested);
  QSignalSpy quit(&p.model, &TrayPanelModel::quitRequested);
  ASSERT_TRUE(p.scene->click(QStringLiteral("command.openStudio")));
  EXPECT_EQ(activate.count(), 1);
  // Opening the studio brings the window forward and leaves the selected page alone.
  EXPECT_EQ(h.state->navigation().selectedTab(), SidebarTab::snippets);
  // The updater's own action: recorded, and the Linux section of the configured page.
  ASSERT_TRUE(p.scene->click(QStringLiteral("command.checkForUpdates")));
  ASSERT_EQ(h.openedPages.size(), 1u);
  EXPECT_EQ(h.openedPages.front(), QUrl(QStringLiteral("https://murvel.app/#linux")));
  // Only the end is compared, because other text precedes the event name in the line.
  EXPECT_TRUE(h.log->lines().back().ends_with(" updater.check_requested"));
  p.scene->click(QStringLiteral("command.openSettings"));
  EXPECT_EQ(h.state->navigation().selectedTab(), SidebarTab::settings);
  // One request from opening the studio and one from opening the settings; the update check added
  // none.
  EXPECT_EQ(activate.count(), 2);
  p.scene->click(QStringLiteral("command.quit"));
  EXPECT_EQ(quit.count(), 1);
}

TEST(TrayExtra, PopupSitsAtTheIconOrThePointerAndStaysOnScreen) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize size(290, 500);
  // A tray at the top: below the icon, centred on it.
  EXPECT_EQ(TrayExtra::popupPosition(QRect(1800, 0, 24, 24), {}, size, screen), QPoint(1630, 28));
  // At the bottom: above it.
  EXPECT_EQ(TrayExtra::popupPosition(QRect(100, 1056, 24, 24), {}, size, screen), QPoint(0, 552));
  // No icon geometry: at the pointer.
  EXPECT_EQ(TrayExtra::popupPosition(QRect(), QPoint(900, 10), size, screen), QPoint(755, 18));
  // In the corner there is no room below, so the popup goes above the pointer: 1079 - 500 - 8 =
  // 571, with x held at 1630 again.
  EXPECT_EQ(TrayExtra::popupPosition(QRect(), QPoint(1919, 1079), size, screen), QPoint(1630, 571));
}

}  // namespace
}  // namespace murvel
