// Whether the application may record and may read and drive other applications.
// Linux has no per-application microphone permission outside sandboxes: the microphone
// counts as allowed while the sound server answers. "Trusted for accessibility" is an X11
// session with XTest while the session's accessibility switch is on; asking for it turns
// the switch on (the user asked for it with the button that calls this). The flags notify
// only when they change. Main thread.
//
// The probes block (a D-Bus call, a reconnection to the sound server), so they run on a
// worker thread of their own and their answers are applied on the main thread: a hung bus
// or sound server never stops the interface. A refresh asked while one runs is merged
// into the next.
#pragma once

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "app/services/permissions.h"

namespace murvel {

class PermissionManager : public Permissions {
  Q_OBJECT

public:
  struct Probes {
    std::function<bool()> microphone;
    std::function<bool()> accessibility;
    std::function<bool()> enableAccessibility;  // true when the switch could be set
    std::function<QString()> unavailableReason;
  };

  explicit PermissionManager(QObject* parent = nullptr);  // the desktop's probes
  PermissionManager(Probes probes, QObject* parent = nullptr);
  ~PermissionManager() override;

  bool microphoneAuthorized() const override { return microphoneAuthorized_; }
  bool accessibilityAuthorized() const override { return accessibilityAuthorized_; }
  QString desktopUnavailableReason() const override { return unavailableReason_; }

  // Starts a probe; the flags change when its answer arrives.
  void refresh() override;
  // Asks for the microphone: there is no prompt to wait for, the sound server is probed on
  // the probes' worker thread, so a hung one never freezes the window. The flag is set
  // when the answer arrives; false also when the manager went away meanwhile.
  QCoro::Task<bool> requestMicrophoneOffThread() override;
  void promptAccessibility() override;
  // Open the desktop's sound or accessibility settings where a known settings tool exists.
  void openMicrophoneSettings() override;
  void openAccessibilitySettings() override;

private:
  struct Worker;
  struct Answer {
    bool microphone = false;
    bool accessibility = false;
    QString reason;
  };
  void probeOffThread(bool enableAccessibility);
  QFuture<bool> probeMicrophoneOffThread();
  void apply(const Answer& answer);
  void setMicrophone(bool value);
  void setAccessibility(bool value, const QString& reason);
  Probes probes_;
  std::shared_ptr<Worker> worker_;
  bool microphoneAuthorized_ = false;
  bool accessibilityAuthorized_ = false;
  QString unavailableReason_;
};

}  // namespace murvel
