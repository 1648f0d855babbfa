#include "app/state/murvel_app_state.h"

namespace murvel {

MurvelAppState::MurvelAppState(QObject* parent) : QObject(parent) {}

void MurvelAppState::setSelectedTab(SidebarTab tab) {
  if (tab == selectedTab_) return;
  selectedTab_ = tab;
  emit selectedTabChanged();
}

QString MurvelAppState::selectedTabName() const {
  auto raw = rawValue(selectedTab_);
  return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void MurvelAppState::setSelectedTabName(const QString& name) {
  if (auto tab = sidebarTabFromRaw(name.toStdString())) setSelectedTab(*tab);
}

QStringList MurvelAppState::sidebarTabNames() const {
  QStringList out;
  for (SidebarTab t : kAllSidebarTabs) {
    auto raw = rawValue(t);
    out << QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
  }
  return out;
}

}  // namespace murvel
