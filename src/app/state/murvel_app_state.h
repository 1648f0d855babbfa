// The one application state object that every view observes.
#pragma once

#include <QObject>
#include <QStringList>

#include "app/state/sidebar_tab.h"

namespace murvel {

class MurvelAppState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString selectedTab READ selectedTabName WRITE setSelectedTabName NOTIFY selectedTabChanged)
  Q_PROPERTY(QStringList sidebarTabs READ sidebarTabNames CONSTANT)

public:
  explicit MurvelAppState(QObject* parent = nullptr);

  SidebarTab selectedTab() const { return selectedTab_; }
  void setSelectedTab(SidebarTab tab);

  QString selectedTabName() const;
  void setSelectedTabName(const QString& name);
  QStringList sidebarTabNames() const;

signals:
  void selectedTabChanged();

private:
  SidebarTab selectedTab_ = SidebarTab::overview;
};

}  // namespace murvel
