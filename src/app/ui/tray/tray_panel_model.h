// The tray panel, the application's small remote control: warning, dictation, profile,
// output language, the newest dictations and the application commands. It keeps no
// state of its own; the shell answers the requests it cannot serve itself (open the
// studio window, check for updates, quit).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "app/ui/legacy_view_model.h"

namespace murvel {

class TrayPanelModel : public LegacyViewModel {
  Q_OBJECT
  QML_ELEMENT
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
  using LegacyViewModel::LegacyViewModel;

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
  void workspaceTextsChanged();
  void attentionMessageChanged();
  void phaseTextsChanged();
  void quitRequested();

protected:
  void stateAttached(MurvelAppState& state) override;

private:
  void updateAttention();
  QString attention_;
};

}  // namespace murvel
