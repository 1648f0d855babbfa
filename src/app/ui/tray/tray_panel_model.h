// The tray panel, the application's small remote control: warning, dictation, profile,
// output language, the newest dictations and the application commands. It keeps no
// state of its own; the shell answers the requests it cannot serve itself (open the
// studio window, check for updates, quit).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QList>

#include "app/services/updater.h"
#include "app/state/desktop_actions.h"
#include "app/state/dictation_state.h"
#include "app/state/hud_state.h"
#include "app/state/navigation_state.h"
#include "app/state/readiness_state.h"
#include "app/state/settings_state.h"
#include "app/ui/feature_types.h"
#include "app/ui/page_view_model.h"

namespace murvel {

class TrayPanelModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  // The settings, modes and newest dictations; the phase; the dictation's toggle and
  // meter; the warnings; the clipboard; the studio window's page; the updater.
  Q_PROPERTY(
      murvel::SettingsState* settingsState READ settingsState WRITE setSettingsState NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::HudState* hud READ hud WRITE setHud NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::DictationState* dictation READ dictation WRITE setDictation NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::ReadinessState* readiness READ readiness WRITE setReadiness NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::DesktopActions* desktop READ desktop WRITE setDesktop NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::NavigationState* navigation READ navigation WRITE setNavigation NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::Updater* updater READ updater WRITE setUpdater NOTIFY featuresChanged)
  Q_PROPERTY(QList<qreal> spectrumBars READ spectrumBars NOTIFY spectrumBarsChanged)
  Q_PROPERTY(QString hotkeyBadge READ hotkeyBadge NOTIFY workspaceTextsChanged)
  Q_PROPERTY(QString attentionMessage READ attentionMessage NOTIFY attentionMessageChanged)
  Q_PROPERTY(bool recording READ recording NOTIFY phaseTextsChanged)
  Q_PROPERTY(QString dictationTitle READ dictationTitle NOTIFY phaseTextsChanged)
  // [{ title, selected }]: "Automatisch nach App", then one row per mode in stored order.
  Q_PROPERTY(QVariantList profileRows READ profileRows NOTIFY workspaceTextsChanged)
  Q_PROPERTY(QStringList outputLanguageTitles READ outputLanguageTitles CONSTANT)
  Q_PROPERTY(int outputLanguageIndex READ outputLanguageIndex WRITE setOutputLanguageIndex NOTIFY workspaceTextsChanged)
  // The final texts of the three newest dictations.
  Q_PROPERTY(QStringList recentTexts READ recentTexts NOTIFY workspaceTextsChanged)

public:
  using PageViewModel::PageViewModel;

  SettingsState* settingsState() const { return settings_; }
  void setSettingsState(SettingsState* settings) { setFeature(settings_, settings); }
  HudState* hud() const { return hud_; }
  void setHud(HudState* hud) { setFeature(hud_, hud); }
  DictationState* dictation() const { return dictation_; }
  void setDictation(DictationState* dictation) { setFeature(dictation_, dictation); }
  ReadinessState* readiness() const { return readiness_; }
  void setReadiness(ReadinessState* readiness) { setFeature(readiness_, readiness); }
  DesktopActions* desktop() const { return desktop_; }
  void setDesktop(DesktopActions* desktop) { setFeature(desktop_, desktop); }
  NavigationState* navigation() const { return navigation_; }
  void setNavigation(NavigationState* navigation) { setFeature(navigation_, navigation); }
  Updater* updater() const { return updater_; }
  void setUpdater(Updater* updater) { setFeature(updater_, updater); }

  QList<qreal> spectrumBars() const;

  QString hotkeyBadge() const;
  QString attentionMessage() const { return attention_; }
  bool recording() const;
  QString dictationTitle() const;
  QVariantList profileRows() const;
  QStringList outputLanguageTitles() const;
  int outputLanguageIndex() const;
  // Writes the setting and saves at once.
  void setOutputLanguageIndex(int index);
  QStringList recentTexts() const;

  Q_INVOKABLE void toggleDictation();
  // Row 0 switches automatic choice on; row n pins the n-th mode.
  Q_INVOKABLE void selectProfile(int row);
  Q_INVOKABLE void copyRecent(int index);
  // The warning row and "Einstellungen …": the settings page in the studio window.
  Q_INVOKABLE void openSettings();
  // "Murvel öffnen": the studio window on the page it shows.
  Q_INVOKABLE void openStudio();
  // The updater's one action, as on the settings page.
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void quit() { emit quitRequested(); }

signals:
  void spectrumBarsChanged();
  void workspaceTextsChanged();
  void attentionMessageChanged();
  void phaseTextsChanged();
  void quitRequested();

protected:
  bool hasFeatures() const override { return settings_ && hud_ && dictation_ && readiness_ && desktop_ && navigation_; }
  void featuresAttached() override;

private:
  void updateAttention();
  QPointer<SettingsState> settings_;
  QPointer<HudState> hud_;
  QPointer<DictationState> dictation_;
  QPointer<ReadinessState> readiness_;
  QPointer<DesktopActions> desktop_;
  QPointer<NavigationState> navigation_;
  QPointer<Updater> updater_;
  QString attention_;
};

}  // namespace murvel
