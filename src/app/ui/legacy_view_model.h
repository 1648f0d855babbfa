// The base of every page, sheet and panel view model: it reads the one application state
// and holds only view state of its own. QML makes one with the page and hands it the
// state (`HistoryPageModel { appState: slot.appState }`); C++ tests set it directly.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

#include "app/state/murvel_app_state.h"

namespace murvel {

class LegacyViewModel : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(murvel::MurvelAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged REQUIRED)

public:
  using QObject::QObject;

  MurvelAppState* appState() const { return state_; }
  // Once; a second state is refused (a page lives with one state).
  void setAppState(MurvelAppState* state);

signals:
  void appStateChanged();

protected:
  // Connect to the state's signals here; called once, when the state is set.
  virtual void stateAttached(MurvelAppState& state) = 0;
  MurvelAppState& state() const { return *state_; }
  bool hasState() const { return !state_.isNull(); }

private:
  QPointer<MurvelAppState> state_;
};

}  // namespace murvel
