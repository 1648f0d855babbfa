// The floating HUD as the state drives it: what it shows, where and when. The view draws
// from what it is given here and never changes the dictation itself: its clicks come back
// as signals. The shell builds the window (and, where the desktop needs one, the helper
// process that holds it) behind this interface.
//
// Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "app/services/dictation_phase.h"
#include "core/workspace/settings_enums.h"

namespace murvel {

// Who the dictation writes for and how.
struct HudContext {
  QString appName;   // the dictation's target application; empty when unknown
  QString modeName;  // the resolved writing mode
  bool commandMode = false;
  QString translationCode;  // ISO code when the result is translated into a concrete language
};

// A meeting recording as the HUD shows it.
struct HudMeeting {
  bool recording = false;
  double elapsedSeconds = 0;
  QString sourceApp;  // the call's application; empty when unknown
  bool operator==(const HudMeeting&) const = default;
};

class HudView : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  virtual void setPhase(const DictationPhase& phase) = 0;
  virtual void setSpectrumBars(const QList<float>& bars) = 0;
  virtual void setRecordingElapsed(double seconds) = 0;
  virtual void setContext(const HudContext& context) = 0;
  virtual void setDemoPinned(bool pinned) = 0;
  // A meeting that records: shown as a recording while no dictation has the HUD.
  virtual void setMeeting(const HudMeeting& meeting) = 0;

  // Whether this session can show the HUD without taking the focus from the dictation's
  // target; show and hide do nothing where it cannot.
  virtual bool canShow() const = 0;
  virtual void show(HUDPosition position) = 0;
  virtual void hide() = 0;

signals:
  void stopRequested();           // a hands-free recording's dot was clicked
  void togglePreviewRequested();  // the demonstration's dot was clicked
  void openOverviewRequested();   // the pill was clicked while showing a result
  void acceptLearnedWordRequested();
  void dismissLearnedWordRequested();
};

}  // namespace murvel
