// The base of the pages that show and edit the user's lists (dictionary, snippets, modes):
// they read the workspace through the settings feature and change it only through its
// commands. QML makes one with the page and hands it the feature
// (`DictionaryPageModel { settingsState: slot.appState.settings }`); C++ tests set it
// directly.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

#include "app/state/settings_state.h"

namespace murvel {

class SettingsViewModel : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(murvel::SettingsState* settingsState READ settingsState WRITE setSettingsState NOTIFY settingsStateChanged
                 REQUIRED)

public:
  using QObject::QObject;

  SettingsState* settingsState() const { return settings_; }
  // Once; a second one is refused (a page lives with one state).
  void setSettingsState(SettingsState* settings);

signals:
  void settingsStateChanged();

protected:
  // Connect to the feature's signals here; called once, when it is set.
  virtual void settingsAttached(SettingsState& settings) = 0;

private:
  QPointer<SettingsState> settings_;
};

}  // namespace murvel
