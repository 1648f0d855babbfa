/*
 * Checks how the navigation model reports changes and which page the studio opens on. Each test
 * builds its own model, attaches a signal spy once the setup is done, and compares the spy's count
 * with the selection it reads back. Setters that repeat the current value, or get a name that
 * matches no page, must leave both the count and the selection alone.
 */
#include "app/state/navigation_state.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <optional>

namespace murvel {
namespace {

TEST(NavigationState, SelectedTabNotifiesOnlyOnRealChange) {
  NavigationState navigation(false);
  QSignalSpy notified(&navigation, &NavigationState::selectedTabChanged);
  navigation.setSelectedTabName(QStringLiteral("Übersicht"));
  // A new model already stands on "Übersicht", so choosing it again is no change.
  EXPECT_EQ(notified.count(), 0);
  navigation.setSelectedTabName(QStringLiteral("Wörterbuch"));
  EXPECT_EQ(navigation.selectedTab(), SidebarTab::dictionary);
  EXPECT_EQ(navigation.selectedTabName(), QStringLiteral("Wörterbuch"));
  navigation.setSelectedTabName(QStringLiteral("no such page"));
  EXPECT_EQ(navigation.selectedTab(), SidebarTab::dictionary);
  navigation.setTabKind(SidebarTabForQml::Dictionary);
  // The one signal comes from the move to "Wörterbuch"; the unknown name and the same page chosen
  // by its kind add none.
  EXPECT_EQ(notified.count(), 1);
  EXPECT_EQ(navigation.sidebarTabNames().size(), 7);
  EXPECT_EQ(navigation.sidebarTabNames().back(), QStringLiteral("Einstellungen"));
}

TEST(NavigationState, OnboardingFlagNotifiesOnlyOnRealChange) {
  NavigationState navigation(true);
  QSignalSpy notified(&navigation, &NavigationState::showOnboardingChanged);
  navigation.setShowOnboarding(true);
  EXPECT_EQ(notified.count(), 0);
  navigation.setShowOnboarding(false);
  EXPECT_FALSE(navigation.showOnboarding());
  EXPECT_EQ(notified.count(), 1);
}

TEST(NavigationState, OpeningTheStudioActivatesItOnTheGivenPageOrTheShownOne) {
  struct Case {
    std::optional<SidebarTab> tab;
    SidebarTab shown;
  };
  for (const Case& c : {Case{std::nullopt, SidebarTab::snippets}, Case{SidebarTab::settings, SidebarTab::settings}}) {
    NavigationState navigation(false);
    // Without a given tab the studio must stay here. Each case starts on snippets, so the settings
    // case also proves a real move.
    navigation.setSelectedTab(SidebarTab::snippets);
    QSignalSpy activated(&navigation, &NavigationState::activateStudioRequested);
    navigation.openStudio(c.tab);
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(navigation.selectedTab(), c.shown);
  }
}

}  // namespace
}  // namespace murvel
