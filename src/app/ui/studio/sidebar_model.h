// The studio sidebar: navigation, the dictation pill and the readiness line.
#pragma once

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "app/ui/legacy_view_model.h"

namespace murvel {

class SidebarModel : public LegacyViewModel {
  Q_OBJECT
  QML_ELEMENT
  // Groups in display order: { title: "" | "Anpassen" | "System", items: [{ tab, title, symbol }] }.
  Q_PROPERTY(QVariantList groups READ groups CONSTANT)
  Q_PROPERTY(QString pillText READ pillText NOTIFY pillChanged)
  Q_PROPERTY(bool recording READ recording NOTIFY pillChanged)
  Q_PROPERTY(bool readinessVisible READ readinessVisible NOTIFY readinessChanged)
  Q_PROPERTY(QString readinessText READ readinessText NOTIFY readinessChanged)

public:
  using LegacyViewModel::LegacyViewModel;

  QVariantList groups() const;
  QString pillText() const { return pillText_; }
  bool recording() const { return recording_; }
  bool readinessVisible() const { return !readinessText_.isEmpty(); }
  QString readinessText() const { return readinessText_; }

  // An item's click: writes the tab only when it differs.
  Q_INVOKABLE void select(murvel::SidebarTabForQml::Kind tab);
  // The pill: stop a recording, leave a busy dictation alone, else start hands-free.
  Q_INVOKABLE void toggleDictation();
  // The readiness line leads to the settings page.
  Q_INVOKABLE void openReadiness();

signals:
  void pillChanged();
  void readinessChanged();

protected:
  void stateAttached(MurvelAppState& state) override;

private:
  void updatePill();
  void updateReadiness();

  QString pillText_;
  bool recording_ = false;
  QString readinessText_;
};

}  // namespace murvel
