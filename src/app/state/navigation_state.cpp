/*
 * Holds the selected page and the wizard flag and signals a change only when a value differs. Page
 * changes by name and through openStudio both end in setSelectedTab, so its equality check covers
 * them as well.
 */
#include "app/state/navigation_state.h"

namespace murvel {

namespace {

QString text(SidebarTab tab) {
  const auto raw = rawValue(tab);
  return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

}  // namespace

NavigationState::NavigationState(bool showOnboarding, QObject* parent)
    : QObject(parent), showOnboarding_(showOnboarding) {}

void NavigationState::setSelectedTab(SidebarTab tab) {
  if (tab == selectedTab_) return;
  selectedTab_ = tab;
  emit selectedTabChanged();
}

QString NavigationState::selectedTabName() const { return text(selectedTab_); }

void NavigationState::setSelectedTabName(const QString& name) {
  if (auto tab = sidebarTabFromRaw(name.toStdString())) setSelectedTab(*tab);
}

QStringList NavigationState::sidebarTabNames() const {
  QStringList out;
  for (SidebarTab t : kAllSidebarTabs) out << text(t);
  return out;
}

void NavigationState::setShowOnboarding(bool value) {
  if (value == showOnboarding_) return;
  showOnboarding_ = value;
  emit showOnboardingChanged();
}

// The page is switched before the activation is requested, so a directly connected slot already
// finds the new page. The request goes out even when the page stays the same.
void NavigationState::openStudio(std::optional<SidebarTab> tab) {
  if (tab) setSelectedTab(*tab);
  emit activateStudioRequested();
}

}  // namespace murvel
