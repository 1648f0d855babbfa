// What the floating HUD shows and when: the phase (the one the tray, sidebar and HUD
// read), the dictation's meter and context as they are handed on, the demonstration
// preview's pin, the timed hide of a shown result and the meeting indicator. It spans the
// features, so the root owns it and decides what the phase becomes; this object keeps the
// view in step.
//
// Main thread only. The view may be absent (or unable to show in this session): then
// nothing is shown or hidden, and the values are handed on once a view is set.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/dictation_phase.h"
#include "app/services/hud_view.h"
#include "app/state/feature_context.h"
#include "app/state/state_scheduler.h"
#include "app/state/view_enums.h"

namespace murvel {

class HudState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state makes its HUD state")
  Q_PROPERTY(murvel::PhaseForQml::Kind phaseKind READ phaseKind NOTIFY phaseChanged)
  Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
  Q_PROPERTY(QString phaseMessage READ phaseMessage NOTIFY phaseChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY phaseChanged)
  Q_PROPERTY(bool demoPinned READ demoPinned NOTIFY demoPinnedChanged)

public:
  explicit HudState(FeatureContext context, QObject* parent = nullptr);

  // Whether a meeting records: it keeps the HUD in sight. Set by the root.
  void setMeetingRecordingQuery(std::function<bool()> isRecording) { meetingRecording_ = std::move(isRecording); }

  void setView(HudView* view);
  HudView* view() const { return view_; }

  // What the HUD shows. phaseChanged follows only a real change.
  void setPhase(const DictationPhase& phase);
  const DictationPhase& phase() const { return phase_; }
  PhaseForQml::Kind phaseKind() const { return PhaseForQml::of(phase_.kind); }
  QString phaseName() const;
  // The error, the done preview or the refining engine.
  QString phaseMessage() const;
  bool isBusy() const { return phase_.isBusy(); }
  void setSpectrumBars(const std::vector<float>& bars);
  void setRecordingElapsed(double seconds);
  // The dictation's target and mode; the translation comes from the settings.
  void setContext(std::optional<std::string> appName, std::string modeName, bool commandMode);
  // A recording meeting is shown as a recording while no dictation has the HUD.
  void setMeeting(bool recording, double elapsedSeconds, std::optional<std::string> sourceApp);

  void show();
  // A recording meeting keeps the HUD: a recording must never run out of sight.
  void hide();

  // The shown result goes after `seconds`: autoHideDue follows unless the request was
  // replaced or cancelled, the demonstration is pinned or the phase is busy by then.
  void scheduleAutoHide(double seconds);
  void cancelAutoHide();

  bool demoPinned() const { return demoPinned_; }
  void setDemoPinned(bool pinned);

signals:
  void phaseChanged();
  void demoPinnedChanged();
  void autoHideDue();

private:
  QCoro::Task<> autoHide(StateTaskHandle task, std::chrono::milliseconds delay);
  HudContext context() const;
  HudMeeting meeting() const;

  FeatureContext context_;
  QPointer<HudView> view_;
  std::function<bool()> meetingRecording_;
  DictationPhase phase_;
  QList<float> bars_;
  double elapsed_ = 0;
  std::optional<std::string> appName_;
  std::string modeName_;
  bool commandMode_ = false;
  bool meetingRecordingShown_ = false;
  double meetingElapsed_ = 0;
  std::optional<std::string> meetingSourceApp_;
  bool demoPinned_ = false;
  StateTaskHandle dismissTask_;
};

}  // namespace murvel
