// Whether the services are ready for a dictation and what the user is told about it: the
// speech model's status and progress, the permissions, the session notice, the banner of
// a running call, the warm-up of the models, the input devices and the housekeeping that
// keeps the permissions and the call banner current.
//
// Main thread only. Long work (the warm-up, the device listing) is awaited and checks
// through a QPointer that this object still exists.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/speech_services.h"
#include "app/state/feature_context.h"
#include "app/state/view_enums.h"
#include "platform/audio/input_devices.h"

namespace murvel {

class ReadinessState : public QObject {
  Q_OBJECT
  Q_PROPERTY(murvel::SpeechStatusForQml::Kind speechStatus READ speechStatusKind NOTIFY statusChanged)
  Q_PROPERTY(double speechProgress READ speechProgress NOTIFY statusChanged)
  Q_PROPERTY(bool microphoneAuthorized READ microphoneAuthorized NOTIFY statusChanged)
  Q_PROPERTY(bool accessibilityAuthorized READ accessibilityAuthorized NOTIFY statusChanged)
  Q_PROPERTY(QString detectedCallApp READ detectedCallAppText NOTIFY detectedCallAppChanged)
  Q_PROPERTY(QString sessionNotice READ sessionNoticeText NOTIFY sessionNoticeChanged)

public:
  static constexpr std::chrono::milliseconds kHousekeepingInterval{2000};

  explicit ReadinessState(FeatureContext context, QObject* parent = nullptr);
  ~ReadinessState() override;

  // Whether a meeting records: its call is not announced again meanwhile. Set by the root.
  void setMeetingRecordingQuery(std::function<bool()> isRecording) { meetingRecording_ = std::move(isRecording); }

  // The speech model and the permissions as the services report them now.
  SpeechServices::SpeechStatus speechStatus(double* downloadProgress = nullptr) const;
  SpeechStatusForQml::Kind speechStatusKind() const { return SpeechStatusForQml::of(speechStatus()); }
  double speechProgress() const;
  bool microphoneAuthorized() const;
  bool accessibilityAuthorized() const;

  // At start-up: why hotkey and paste cannot work in this session, said once until
  // dismissed; none on a session where they work.
  const std::optional<std::string>& checkSession();
  const std::optional<std::string>& sessionNotice() const { return sessionNotice_; }
  QString sessionNoticeText() const;
  Q_INVOKABLE void dismissSessionNotice();

  // The call banner.
  const std::optional<std::string>& detectedCallApp() const { return detectedCallApp_; }
  QString detectedCallAppText() const;
  const std::optional<std::string>& dismissedCallApp() const { return dismissedCallApp_; }
  Q_INVOKABLE void dismissCallBanner();

  const std::vector<audio::AudioInputDevice>& availableInputDevices() const { return availableInputDevices_; }
  // Lists the microphones on a worker (the sound server may take its time to answer);
  // availableInputDevicesChanged follows when the list differs.
  Q_INVOKABLE void refreshInputDevices();

  // The speech model, then the language model of the settings, made ready in the background.
  void warmUp();
  // Every kHousekeepingInterval from now on: the permissions and the call banner.
  void startHousekeeping();

signals:
  // The speech model's state or a permission changed.
  void statusChanged();
  void sessionNoticeChanged();
  void detectedCallAppChanged();
  void availableInputDevicesChanged();

private:
  QCoro::Task<> runWarmUp();
  QCoro::Task<> listInputDevices();
  void scheduleHousekeeping();
  void housekeepingTick();
  void setDetectedCallApp(std::optional<std::string> app);

  FeatureContext context_;
  std::function<bool()> meetingRecording_;
  std::optional<std::string> sessionNotice_;
  std::optional<std::string> detectedCallApp_;
  std::optional<std::string> dismissedCallApp_;
  std::vector<audio::AudioInputDevice> availableInputDevices_;
  std::uint64_t deviceListings_ = 0;  // the newest listing asked for; older answers are dropped
  bool housekeeping_ = false;
};

}  // namespace murvel
