// The studio window's model on a state with fake services: it follows the wizard flag, the
// page, the session notice and the sheets of the features, and its commands reach them.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/state/state_fixture.h"
#include "app/ui/page_driver.h"
#include "app/ui/studio/studio_shell_model.h"

namespace murvel {
namespace {

// Drives the studio model without a window: the tests hand it the features of a harness state,
// change a feature or call one of the model's commands, and then compare both sides. The model
// stays inert until navigation, readiness, sync and meetings have all been set, and it keeps the
// first navigation it was given. Spies are attached before the change they count.
TEST(StudioShellModel, WorksOnlyOnceEveryFeatureIsThere) {
  testing::StateHarness h;
  ASSERT_TRUE(h.state->navigation().showOnboarding());
  StudioShellModel model;
  QSignalSpy wizard(&model, &StudioShellModel::showOnboardingChanged);
  model.setNavigation(&h.state->navigation());
  model.setReadiness(&h.state->readiness());
  model.setSyncState(&h.state->sync());
  EXPECT_FALSE(model.showOnboarding());
  h.state->sync().setShowDiagnosticSheet(true);
  model.dismissDiagnosticSheet();  // without the meetings the model does nothing yet
  EXPECT_TRUE(h.state->sync().showDiagnosticSheet());
  model.setMeetings(&h.state->meetings());
  EXPECT_TRUE(model.showOnboarding());
  EXPECT_TRUE(model.diagnosticSheetShown());
  // One signal in total: the flag read false through the three earlier setters and turned true
  // with the fourth.
  EXPECT_EQ(wizard.count(), 1);
  // A second state is refused.
  testing::StateHarness other;
  model.setNavigation(&other.state->navigation());
  EXPECT_EQ(model.navigation(), &h.state->navigation());
}

TEST(StudioShellModel, FollowsTheFeaturesAndHandsItsCommandsOn) {
  testing::StateHarness h;
  h.platform->unavailableReason = "Wayland-Sitzung: Tastenkürzel brauchen eine X11-Sitzung.";
  // The reason has to be in place first, because this check turns it into the notice the model
  // shows.
  h.state->readiness().checkSession();
  StudioShellModel model;
  testing::handFeatures(model, *h.state);

  QSignalSpy tab(&model, &StudioShellModel::tabChanged);
  h.state->navigation().setSelectedTab(SidebarTab::snippets);
  EXPECT_EQ(model.tab(), SidebarTabForQml::Snippets);
  EXPECT_EQ(tab.count(), 1);
  // The command goes to the settings, yet the model sees it through the navigation's wizard flag.
  h.state->settings().completeOnboarding();
  EXPECT_FALSE(model.showOnboarding());

  EXPECT_EQ(model.sessionNotice().toStdString(), *h.platform->unavailableReason);
  model.setShowcase(true);
  EXPECT_TRUE(model.sessionNotice().isEmpty());
  model.setShowcase(false);
  // Attached after the showcase switches, so it counts only what the dismissal causes.
  QSignalSpy notice(&model, &StudioShellModel::sessionNoticeChanged);
  model.dismissSessionNotice();
  EXPECT_FALSE(h.state->readiness().sessionNotice());
  EXPECT_TRUE(model.sessionNotice().isEmpty());
  EXPECT_GE(notice.count(), 1);

  QSignalSpy sheet(&model, &StudioShellModel::diagnosticSheetShownChanged);
  h.state->sync().openDiagnosticSheet(false);
  EXPECT_TRUE(model.diagnosticSheetShown());
  model.dismissDiagnosticSheet();
  EXPECT_FALSE(h.state->sync().showDiagnosticSheet());
  // One signal for opening and one for dismissing.
  EXPECT_EQ(sheet.count(), 2);

  QSignalSpy consent(&model, &StudioShellModel::meetingConsentShownChanged);
  h.state->meetings().requestMeetingRecording(QStringLiteral("Zoom"));
  ASSERT_TRUE(model.meetingConsentShown());
  model.cancelMeetingConsent();
  EXPECT_FALSE(h.state->meetings().showMeetingConsentSheet());
  // Cancelling closes the sheet without starting the requested recording.
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  EXPECT_EQ(consent.count(), 2);
}

}  // namespace
}  // namespace murvel
