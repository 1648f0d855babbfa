// Which page of the studio window is shown, whether the first-run wizard stands in for it,
// and the requests to bring the window to the front (the HUD's result, the tray).
//
// Main thread only. The properties notify only when their value really changes.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/state/sidebar_tab.h"
#include "app/state/view_enums.h"

namespace murvel {

class NavigationState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state makes it")
  Q_PROPERTY(murvel::SidebarTabForQml::Kind tab READ tabKind WRITE setTabKind NOTIFY selectedTabChanged)
  Q_PROPERTY(QString selectedTab READ selectedTabName WRITE setSelectedTabName NOTIFY selectedTabChanged)
  Q_PROPERTY(QStringList sidebarTabs READ sidebarTabNames CONSTANT)
  Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY showOnboardingChanged)

public:
  explicit NavigationState(bool showOnboarding, QObject* parent = nullptr);

  SidebarTab selectedTab() const { return selectedTab_; }
  void setSelectedTab(SidebarTab tab);
  SidebarTabForQml::Kind tabKind() const { return SidebarTabForQml::of(selectedTab_); }
  void setTabKind(SidebarTabForQml::Kind kind) { setSelectedTab(SidebarTabForQml::toTab(kind)); }
  // The page names; an unknown name leaves the page as it is.
  QString selectedTabName() const;
  void setSelectedTabName(const QString& name);
  QStringList sidebarTabNames() const;

  bool showOnboarding() const { return showOnboarding_; }
  void setShowOnboarding(bool value);

  // Brings the studio window to the front, on `tab` when given.
  void openStudio(std::optional<SidebarTab> tab = std::nullopt);

signals:
  void selectedTabChanged();
  void showOnboardingChanged();
  void activateStudioRequested();

private:
  SidebarTab selectedTab_ = SidebarTab::overview;
  bool showOnboarding_ = false;
};

}  // namespace murvel
