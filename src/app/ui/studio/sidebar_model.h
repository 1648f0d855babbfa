// The studio sidebar: navigation, the dictation pill with its meter and the readiness line.
#pragma once

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QList>

#include "app/state/dictation_state.h"
#include "app/state/hud_state.h"
#include "app/state/navigation_state.h"
#include "app/state/readiness_state.h"
#include "app/state/settings_state.h"
#include "app/ui/feature_types.h"
#include "app/ui/page_view_model.h"

namespace murvel {

class SidebarModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  // The shown page; the phase and the hotkey; the dictation's toggle and meter; the
  // speech model's readiness.
  Q_PROPERTY(murvel::NavigationState* navigation READ navigation WRITE setNavigation NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::HudState* hud READ hud WRITE setHud NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(
      murvel::SettingsState* settingsState READ settingsState WRITE setSettingsState NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::DictationState* dictation READ dictation WRITE setDictation NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::ReadinessState* readiness READ readiness WRITE setReadiness NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::SidebarTabForQml::Kind tab READ tab NOTIFY tabChanged)
  Q_PROPERTY(QList<qreal> spectrumBars READ spectrumBars NOTIFY spectrumBarsChanged)
  // Groups in display order: { title: "" | "Anpassen" | "System", items: [{ tab, title, symbol }] }.
  Q_PROPERTY(QVariantList groups READ groups CONSTANT)
  Q_PROPERTY(QString pillText READ pillText NOTIFY pillChanged)
  Q_PROPERTY(bool recording READ recording NOTIFY pillChanged)
  Q_PROPERTY(bool readinessVisible READ readinessVisible NOTIFY readinessChanged)
  Q_PROPERTY(QString readinessText READ readinessText NOTIFY readinessChanged)

public:
  using PageViewModel::PageViewModel;

  NavigationState* navigation() const { return navigation_; }
  void setNavigation(NavigationState* navigation) { setFeature(navigation_, navigation); }
  HudState* hud() const { return hud_; }
  void setHud(HudState* hud) { setFeature(hud_, hud); }
  SettingsState* settingsState() const { return settings_; }
  void setSettingsState(SettingsState* settings) { setFeature(settings_, settings); }
  DictationState* dictation() const { return dictation_; }
  void setDictation(DictationState* dictation) { setFeature(dictation_, dictation); }
  ReadinessState* readiness() const { return readiness_; }
  void setReadiness(ReadinessState* readiness) { setFeature(readiness_, readiness); }

  // The selected page.
  SidebarTabForQml::Kind tab() const;
  QList<qreal> spectrumBars() const;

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
  void tabChanged();
  void spectrumBarsChanged();
  void pillChanged();
  void readinessChanged();

protected:
  bool hasFeatures() const override { return navigation_ && hud_ && settings_ && dictation_ && readiness_; }
  void featuresAttached() override;

private:
  void updatePill();
  void updateReadiness();

  QPointer<NavigationState> navigation_;
  QPointer<HudState> hud_;
  QPointer<SettingsState> settings_;
  QPointer<DictationState> dictation_;
  QPointer<ReadinessState> readiness_;
  QString pillText_;
  bool recording_ = false;
  QString readinessText_;
};

}  // namespace murvel
