/*
 * Pins the seven page names to their order in kAllSidebarTabs, checks the lookup back from name to
 * tab, and shows that other capitals or an empty name find nothing.
 */
#include "app/state/sidebar_tab.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace murvel
