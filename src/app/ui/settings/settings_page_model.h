// The settings page: every setting of the workspace the page shows, saved at once through
// the settings feature, the settings that go through commands of their own (hotkey,
// retention, login item, HUD preview), the synchronisation, help and advanced rows. The
// texts come from settings_texts.h; the page itself only lays them out.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "app/services/updater.h"
#include "app/state/desktop_actions.h"
#include "app/state/navigation_state.h"
#include "app/state/settings_state.h"
#include "app/state/sync_state.h"
#include "app/ui/feature_types.h"
#include "app/ui/page_view_model.h"

namespace murvel {

class SettingsPageModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(
      murvel::SettingsState* settingsState READ settingsState WRITE setSettingsState NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::ReadinessState* readiness READ readiness WRITE setReadiness NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::SyncState* sync READ syncState WRITE setSyncState NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::HudState* hud READ hud WRITE setHud NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::DesktopActions* desktop READ desktop WRITE setDesktop NOTIFY featuresChanged REQUIRED)
  // Where "Sprachqualität" and the wizard's restart lead; without it they do nothing.
  Q_PROPERTY(murvel::NavigationState* navigation READ navigation WRITE setNavigation NOTIFY featuresChanged)
  Q_PROPERTY(murvel::Updater* updater READ updater WRITE setUpdater NOTIFY featuresChanged)
  // ---- Allgemein
  // [{ title (badge), selected }] in the order of the hotkey choices.
  Q_PROPERTY(QVariantList hotkeyChips READ hotkeyChips NOTIFY settingsChanged)
  Q_PROPERTY(QString hotkeyCaption READ hotkeyCaption NOTIFY settingsChanged)
  Q_PROPERTY(QStringList microphoneTitles READ microphoneTitles NOTIFY devicesChanged)
  // -1 while the stored device is not in the list.
  Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY devicesChanged)
  Q_PROPERTY(bool muteAudioWhileRecording READ muteAudioWhileRecording WRITE setMuteAudioWhileRecording NOTIFY settingsChanged)
  Q_PROPERTY(bool playSoundCues READ playSoundCues WRITE setPlaySoundCues NOTIFY settingsChanged)
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
  Q_PROPERTY(bool microphoneAuthorized READ microphoneAuthorized NOTIFY statusChanged)
  Q_PROPERTY(bool accessibilityAuthorized READ accessibilityAuthorized NOTIFY statusChanged)
  // On a Wayland desktop whose compositor reports the hotkey: the lines for its
  // configuration, for the chosen hotkey; empty elsewhere (the row is hidden).
  Q_PROPERTY(QString compositorBindingText READ compositorBindingText NOTIFY settingsChanged)
  // The rows of a Wayland session only.
  Q_PROPERTY(bool waylandSession READ waylandSession NOTIFY desktopChanged)
  Q_PROPERTY(bool evdevHotkey READ evdevHotkey WRITE setEvdevHotkey NOTIFY desktopChanged)
  Q_PROPERTY(QString evdevHotkeyStatus READ evdevHotkeyStatus NOTIFY desktopChanged)
  // ---- Diktat
  Q_PROPERTY(QStringList languageTitles READ languageTitles CONSTANT)
  Q_PROPERTY(int languageIndex READ languageIndex NOTIFY settingsChanged)
  Q_PROPERTY(QStringList outputLanguageTitles READ outputLanguageTitles CONSTANT)
  Q_PROPERTY(int outputLanguageIndex READ outputLanguageIndex NOTIFY settingsChanged)
  Q_PROPERTY(bool autoPaste READ autoPaste WRITE setAutoPaste NOTIFY settingsChanged)
  Q_PROPERTY(bool enableLiveStreamingInsert READ enableLiveStreamingInsert WRITE setEnableLiveStreamingInsert NOTIFY settingsChanged)
  Q_PROPERTY(bool restoreClipboard READ restoreClipboard WRITE setRestoreClipboard NOTIFY settingsChanged)
  Q_PROPERTY(bool enableCommandMode READ enableCommandMode WRITE setEnableCommandMode NOTIFY settingsChanged)
  Q_PROPERTY(QString hudPreviewTitle READ hudPreviewTitle NOTIFY hudPreviewChanged)
  // [{ title, selected }] in the order of the HUD positions.
  Q_PROPERTY(QVariantList hudPositionChips READ hudPositionChips NOTIFY settingsChanged)
  // ---- Datenschutz
  Q_PROPERTY(QVariantList retentionChips READ retentionChips NOTIFY settingsChanged)
  Q_PROPERTY(QString retentionSubtitle READ retentionSubtitle NOTIFY settingsChanged)
  // ---- Synchronisation
  Q_PROPERTY(bool enableSync READ enableSync WRITE setEnableSync NOTIFY settingsChanged)
  Q_PROPERTY(QString syncDestinationLabel READ syncDestinationLabel NOTIFY syncChanged)
  Q_PROPERTY(QString syncStatusText READ syncStatusText NOTIFY syncChanged)
  Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY syncChanged)
  Q_PROPERTY(QString syncButtonTitle READ syncButtonTitle NOTIFY syncChanged)
  // An export or import is on its way: their buttons wait for it.
  Q_PROPERTY(bool isTransferring READ isTransferring NOTIFY syncChanged)
  // The found cloud folder the user has not confirmed yet; empty when there is none.
  Q_PROPERTY(QString proposedFolder READ proposedFolder NOTIFY syncChanged)
  Q_PROPERTY(QString proposedFolderText READ proposedFolderText NOTIFY syncChanged)
  // ---- Hilfe & Support
  Q_PROPERTY(QString problemReportSubtitle READ problemReportSubtitle CONSTANT)
  // ---- Erweitert
  Q_PROPERTY(bool showAdvanced READ showAdvanced WRITE setShowAdvanced NOTIFY advancedChanged)
  Q_PROPERTY(QString advancedSymbol READ advancedSymbol NOTIFY advancedChanged)
  Q_PROPERTY(bool advancedGroupVisible READ advancedGroupVisible NOTIFY advancedChanged)
  Q_PROPERTY(bool speechPackMissing READ speechPackMissing NOTIFY advancedChanged)

public:
  using PageViewModel::PageViewModel;

  SettingsState* settingsState() const { return settingsState_; }
  void setSettingsState(SettingsState* settings) { setFeature(settingsState_, settings); }
  ReadinessState* readiness() const { return readiness_; }
  void setReadiness(ReadinessState* readiness) { setFeature(readiness_, readiness); }
  SyncState* syncState() const { return sync_; }
  void setSyncState(SyncState* sync) { setFeature(sync_, sync); }
  HudState* hud() const { return hud_; }
  void setHud(HudState* hud) { setFeature(hud_, hud); }
  DesktopActions* desktop() const { return desktop_; }
  void setDesktop(DesktopActions* desktop) { setFeature(desktop_, desktop); }
  NavigationState* navigation() const { return navigation_; }
  void setNavigation(NavigationState* navigation) { setFeature(navigation_, navigation); }
  Updater* updater() const { return updater_; }
  void setUpdater(Updater* updater) { setFeature(updater_, updater); }

  QVariantList hotkeyChips() const;
  QString hotkeyCaption() const;
  QStringList microphoneTitles() const;
  int microphoneIndex() const;
  bool muteAudioWhileRecording() const { return settings().muteAudioWhileRecording; }
  void setMuteAudioWhileRecording(bool on) { writeSwitch(&MurvelSettings::muteAudioWhileRecording, on); }
  bool playSoundCues() const { return settings().playSoundCues; }
  void setPlaySoundCues(bool on) { writeSwitch(&MurvelSettings::playSoundCues, on); }
  bool launchAtLogin() const;
  void setLaunchAtLogin(bool on);
  bool microphoneAuthorized() const;
  bool accessibilityAuthorized() const;
  QString compositorBindingText() const;
  bool waylandSession() const;
  bool evdevHotkey() const;
  void setEvdevHotkey(bool on);
  QString evdevHotkeyStatus() const;

  QStringList languageTitles() const;
  int languageIndex() const;
  QStringList outputLanguageTitles() const;
  int outputLanguageIndex() const;
  bool autoPaste() const { return settings().autoPaste; }
  void setAutoPaste(bool on) { writeSwitch(&MurvelSettings::autoPaste, on); }
  bool enableLiveStreamingInsert() const { return settings().enableLiveStreamingInsert; }
  void setEnableLiveStreamingInsert(bool on) { writeSwitch(&MurvelSettings::enableLiveStreamingInsert, on); }
  bool restoreClipboard() const { return settings().restoreClipboard; }
  void setRestoreClipboard(bool on) { writeSwitch(&MurvelSettings::restoreClipboard, on); }
  bool enableCommandMode() const { return settings().enableCommandMode; }
  void setEnableCommandMode(bool on) { writeSwitch(&MurvelSettings::enableCommandMode, on); }
  QString hudPreviewTitle() const;
  QVariantList hudPositionChips() const;

  QVariantList retentionChips() const;
  QString retentionSubtitle() const;

  bool enableSync() const { return settings().enableICloudSync; }
  void setEnableSync(bool on) { writeSwitch(&MurvelSettings::enableICloudSync, on); }
  QString syncDestinationLabel() const;
  QString syncStatusText() const;
  bool isSyncing() const;
  QString syncButtonTitle() const;
  bool isTransferring() const;
  QString proposedFolder() const;
  QString proposedFolderText() const;

  QString problemReportSubtitle() const;

  bool showAdvanced() const { return showAdvanced_; }
  void setShowAdvanced(bool open);
  QString advancedSymbol() const;
  bool advancedGroupVisible() const;
  bool speechPackMissing() const;

  // ---- Actions
  Q_INVOKABLE void chooseHotkey(int index);
  // Each time the microphone row is shown: the devices plugged in since the last visit.
  Q_INVOKABLE void refreshDevices();
  Q_INVOKABLE void chooseMicrophone(int index);
  Q_INVOKABLE void openMicrophoneSettings();
  Q_INVOKABLE void grantAccessibility();
  Q_INVOKABLE void copyCompositorBinding();
  Q_INVOKABLE void chooseLanguage(int index);
  Q_INVOKABLE void chooseOutputLanguage(int index);
  Q_INVOKABLE void toggleHudPreview();
  Q_INVOKABLE void chooseHudPosition(int index);
  Q_INVOKABLE void chooseRetention(int index);
  Q_INVOKABLE void exportBundle();
  // Where the save dialog proposes the export: the file name in the home folder.
  Q_INVOKABLE QUrl proposedExportFile(const QString& fileName) const;
  Q_INVOKABLE void importBundle();
  // The file panels' answers.
  Q_INVOKABLE void exportBundleTo(const QUrl& file);
  Q_INVOKABLE void importBundleFrom(const QUrl& file);
  Q_INVOKABLE void syncNow();
  Q_INVOKABLE void confirmProposedFolder();
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void openProblemReport();
  Q_INVOKABLE void openSpeechQuality();
  Q_INVOKABLE void restartOnboarding();

signals:
  void settingsChanged();
  void devicesChanged();
  void launchAtLoginChanged();
  void desktopChanged();
  void statusChanged();
  void hudPreviewChanged();
  void syncChanged();
  // The file panels the sync asks for: the proposed file name and the button title.
  void exportPanelRequested(const QString& proposedName, const QString& buttonTitle);
  void importPanelRequested(const QString& buttonTitle);
  void advancedChanged();

protected:
  bool hasFeatures() const override { return settingsState_ && readiness_ && sync_ && hud_ && desktop_; }
  void featuresAttached() override;

private:
  const MurvelSettings& settings() const;
  // A switch writes its field and saves, only when the value really changes.
  void writeSwitch(bool MurvelSettings::*field, bool on);
  // Writes in place and saves at once.
  template <class F>
  void edit(F&& change);

  QPointer<SettingsState> settingsState_;
  QPointer<ReadinessState> readiness_;
  QPointer<SyncState> sync_;
  QPointer<HudState> hud_;
  QPointer<DesktopActions> desktop_;
  QPointer<NavigationState> navigation_;
  QPointer<Updater> updater_;
  bool showAdvanced_ = false;
};

}  // namespace murvel
