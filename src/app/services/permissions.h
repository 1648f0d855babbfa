// Whether the application may record and may read and drive other applications, as the
// views see it, and the buttons that ask for it. The engine's permission manager
// implements it. The flags notify only when they change.
//
// Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

namespace murvel {

class Permissions : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool microphoneAuthorized READ microphoneAuthorized NOTIFY microphoneAuthorizedChanged)
  Q_PROPERTY(bool accessibilityAuthorized READ accessibilityAuthorized NOTIFY accessibilityAuthorizedChanged)
  Q_PROPERTY(QString desktopUnavailableReason READ desktopUnavailableReason NOTIFY accessibilityAuthorizedChanged)

public:
  using QObject::QObject;

  virtual bool microphoneAuthorized() const = 0;
  virtual bool accessibilityAuthorized() const = 0;
  virtual QString desktopUnavailableReason() const = 0;

  // Starts a probe; the flags change when its answer arrives.
  Q_INVOKABLE virtual void refresh() = 0;
  // The microphone probe off the main thread: a hung sound server never freezes the
  // window. The flag is set when the answer arrives.
  virtual QCoro::Task<bool> requestMicrophoneOffThread() = 0;
  Q_INVOKABLE virtual void promptAccessibility() = 0;
  // Open the desktop's sound or accessibility settings where a known settings tool exists.
  Q_INVOKABLE virtual void openMicrophoneSettings() = 0;
  Q_INVOKABLE virtual void openAccessibilitySettings() = 0;

signals:
  void microphoneAuthorizedChanged();
  void accessibilityAuthorizedChanged();
};

}  // namespace murvel
