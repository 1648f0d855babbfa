#include "app/shell/launch_switches.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/state/state_fixture.h"

namespace murvel {
namespace {

TEST(LaunchSwitches, TabMatchesPageNamesWithoutRegardToCaseOrComposition) {
  struct Case {
    const char* name;
    std::optional<SidebarTab> tab;
  };
  const Case cases[] = {
      {"Einstellungen", SidebarTab::settings},
      {"einstellungen", SidebarTab::settings},
      {"EINSTELLUNGEN", SidebarTab::settings},
      {"ÜBERSICHT", SidebarTab::overview},
      {"U\xCC\x88" "bersicht", SidebarTab::overview},  // decomposed umlaut
      {"Sprachqualität", SidebarTab::models},             // no sidebar item, still a page
      {"dateien & meetings", SidebarTab::files},
      {"Modi & Apps", SidebarTab::modes},
      {"settings", std::nullopt},  // a case name is no page name
      {"", std::nullopt},
      {" Snippets", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sidebarTabForPageName(c.name), c.tab);
  }
}

TEST(LaunchSwitches, OnlyTheFirstTabSwitchCountsAndOthersAreIgnored) {
  EXPECT_EQ(parseLaunchSwitches({"murvel", "--tab=nope", "--tab=Snippets"}).tab, std::nullopt);
  EXPECT_EQ(parseLaunchSwitches({"murvel", "--tab=Snippets", "--tab=nope"}).tab, SidebarTab::snippets);
  // The prefix test is case-sensitive; unknown switches change nothing.
  EXPECT_EQ(parseLaunchSwitches({"murvel", "--TAB=Snippets", "--whatever"}).tab, std::nullopt);
  const LaunchSwitches none = parseLaunchSwitches({"murvel"});
  EXPECT_FALSE(none.tab || none.previewHud || none.benchmark || none.fileTest || none.qaDir);
}

TEST(LaunchSwitches, HudPreviewNeedsTheWholeArgument) {
  EXPECT_TRUE(parseLaunchSwitches({"murvel", "--preview-hud"}).previewHud);
  EXPECT_FALSE(parseLaunchSwitches({"murvel", "--preview-hudx"}).previewHud);
  EXPECT_FALSE(parseLaunchSwitches({"--preview-hud=1"}).previewHud);
}

TEST(LaunchSwitches, TestModesTakeTheirPathsAndOutputs) {
  // The argument after "--benchmark-e2e" is the WAV path, whatever it looks like.
  auto s = parseLaunchSwitches({"murvel", "--benchmark-e2e", "--out=/tmp/x.json"});
  ASSERT_TRUE(s.benchmark);
  EXPECT_EQ(s.benchmark->wavPath, "--out=/tmp/x.json");
  EXPECT_EQ(s.benchmark->outPath, "/tmp/x.json");
  EXPECT_FALSE(parseLaunchSwitches({"murvel", "--benchmark-e2e"}).benchmark);
  s = parseLaunchSwitches({"murvel", "--benchmark-e2e", "a.wav"});
  EXPECT_EQ(s.benchmark->outPath, "/tmp/murvel-e2e-benchmark.json");

  s = parseLaunchSwitches({"murvel", "--test-file="});
  ASSERT_TRUE(s.fileTest);
  EXPECT_EQ(s.fileTest->filePath, "");
  EXPECT_EQ(s.fileTest->outPath, "/tmp/murvel-file-test.json");
  s = parseLaunchSwitches({"murvel", "--out=/o.json", "--test-file=/m.mp4", "--test-file=/n.mp4"});
  EXPECT_EQ(s.fileTest->filePath, "/m.mp4");
  EXPECT_EQ(s.fileTest->outPath, "/o.json");

  EXPECT_EQ(parseLaunchSwitches({"murvel", "--render-qa-dir=/tmp/qa"}).qaDir, "/tmp/qa");
}

TEST(LaunchSwitches, AppliedToTheStatePageAndDelayedHudPreview) {
  testing::StateHarness h;
  QSignalSpy tabChanges(&h.state->navigation(), &NavigationState::selectedTabChanged);
  applyLaunchSwitches(parseLaunchSwitches({"murvel", "--tab=Übersicht"}), *h.state);
  EXPECT_EQ(tabChanges.count(), 0);  // already the overview: nothing written
  applyLaunchSwitches(parseLaunchSwitches({"murvel", "--tab=einstellungen", "--preview-hud"}), *h.state);
  EXPECT_EQ(h.state->navigation().selectedTab(), SidebarTab::settings);
  EXPECT_FALSE(h.state->hud().demoPinned());
  QElapsedTimer clock;
  clock.start();
  while (!h.state->hud().demoPinned() && clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(h.state->hud().demoPinned());
  EXPECT_GE(clock.elapsed(), 450);
  EXPECT_TRUE(h.state->hud().phase().isRecording());
}

}  // namespace
}  // namespace murvel
