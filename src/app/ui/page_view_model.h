// The base of the page, sheet and panel view models that read several features: QML makes
// one with the page and hands it the feature objects it shows (`SettingsPageModel {
// settingsState: ...; readiness: ...; sync: ... }`); C++ tests set them directly. The model
// holds only view state of its own and works once every feature it needs is there.
#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace murvel {

class PageViewModel : public QObject {
  Q_OBJECT
  QML_ANONYMOUS

public:
  using QObject::QObject;

signals:
  void featuresChanged();

protected:
  // Sets a feature once; a second one is refused (a page lives with one state). When every
  // feature the page needs is there, featuresAttached() runs, once.
  // Answers whether it took the feature.
  template <class T>
  bool setFeature(QPointer<T>& slot, T* value) {
    if (slot || !value) return false;
    slot = value;
    if (!attached_ && hasFeatures()) {
      attached_ = true;
      featuresAttached();
    }
    emit featuresChanged();
    return true;
  }
  // Whether the features the page cannot work without are all set.
  virtual bool hasFeatures() const = 0;
  // Connect to the features' signals here.
  virtual void featuresAttached() = 0;
  bool attached() const { return attached_; }

private:
  bool attached_ = false;
};

}  // namespace murvel
