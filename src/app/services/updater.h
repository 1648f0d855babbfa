// What the views and the state ask of software updates: whether a release channel is
// configured, and the one action that checks. The engine's updater controller is it.
#pragma once

#include <QObject>

namespace murvel {

class Updater : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isConfiguredForReleases READ isConfiguredForReleases CONSTANT)

public:
  using QObject::QObject;

  virtual bool isConfiguredForReleases() const = 0;
  Q_INVOKABLE virtual void checkForUpdates() = 0;
};

}  // namespace murvel
