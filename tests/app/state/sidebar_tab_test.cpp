#include "app/state/sidebar_tab.h"

#include <gtest/gtest.h>

#include "app/state/murvel_app_state.h"
#include "state_fixture.h"

namespace murvel {
namespace {

TEST(SidebarTab, PageNamesInOrderAndExactLookup) {
  const char* names[] = {"Übersicht", "Dateien & Meetings", "Modi & Apps", "Wörterbuch",
                         "Snippets",  "Sprachqualität",     "Einstellungen"};
  for (size_t i = 0; i < kAllSidebarTabs.size(); ++i) {
    EXPECT_EQ(rawValue(kAllSidebarTabs[i]), names[i]);
    EXPECT_EQ(sidebarTabFromRaw(names[i]), kAllSidebarTabs[i]);
  }
  EXPECT_FALSE(sidebarTabFromRaw("übersicht"));
  EXPECT_FALSE(sidebarTabFromRaw(""));
}

TEST(MurvelAppState, SelectedTabNotifiesOnlyOnRealChange) {
  testing::StateHarness harness;
  MurvelAppState& state = *harness.state;
  int notified = 0;
  QObject::connect(&state, &MurvelAppState::selectedTabChanged, [&] { ++notified; });
  state.setSelectedTabName(QStringLiteral("Übersicht"));
  EXPECT_EQ(notified, 0);
  state.setSelectedTabName(QStringLiteral("Wörterbuch"));
  EXPECT_EQ(state.selectedTab(), SidebarTab::dictionary);
  state.setSelectedTabName(QStringLiteral("no such page"));
  EXPECT_EQ(state.selectedTab(), SidebarTab::dictionary);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(state.sidebarTabNames().size(), 7);
}

}  // namespace
}  // namespace murvel
