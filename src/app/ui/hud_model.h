// What the floating HUD shows, set by the application state, and what its buttons ask
// of the state. The HUD draws from this object alone and never changes the dictation
// itself: clicks come back as signals. Showing and hiding go to the presenter the shell
// hands in (the window, or the helper process that holds it); without one there is no
// HUD to show.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "app/services/dictation_phase.h"
#include "app/services/hud_view.h"
#include "app/state/view_enums.h"
#include "app/ui/hud_texts.h"

namespace murvel {

class HudModel : public HudView {
  Q_OBJECT
  // `Phase.Idle`, `Phase.Recording`, ...: the state's phase, which the view switches on.
  Q_PROPERTY(murvel::PhaseForQml::Kind phase READ phaseKind NOTIFY phaseChanged)
  Q_PROPERTY(bool handsFree READ handsFree NOTIFY phaseChanged)
  Q_PROPERTY(QString preview READ preview NOTIFY phaseChanged)
  Q_PROPERTY(bool pasted READ pasted NOTIFY phaseChanged)
  Q_PROPERTY(QString learnedWordLine READ learnedWordLine NOTIFY phaseChanged)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY phaseChanged)
  Q_PROPERTY(QList<qreal> spectrumBars READ spectrumBarsForView NOTIFY spectrumBarsChanged)
  Q_PROPERTY(double recordingElapsed READ recordingElapsed NOTIFY recordingElapsedChanged)
  Q_PROPERTY(QString timerText READ timerText NOTIFY recordingElapsedChanged)
  Q_PROPERTY(QString activeAppName READ activeAppName NOTIFY contextChanged)
  Q_PROPERTY(QString activeModeName READ activeModeName NOTIFY contextChanged)
  Q_PROPERTY(bool activeIsCommandMode READ activeIsCommandMode NOTIFY contextChanged)
  Q_PROPERTY(QString translationCode READ translationCode NOTIFY contextChanged)
  Q_PROPERTY(QString destination READ destination NOTIFY contextChanged)
  Q_PROPERTY(QString doneCaption READ doneCaption NOTIFY doneCaptionChanged)
  Q_PROPERTY(QString recordingLabel READ recordingLabel NOTIFY recordingLabelChanged)
  Q_PROPERTY(bool demoPinned READ demoPinned NOTIFY demoPinnedChanged)

public:
  struct Presenter {
    std::function<bool()> canShow;
    std::function<void(HUDPosition)> show;
    std::function<void()> hide;
  };

  explicit HudModel(QObject* parent = nullptr);

  // Setters notify only when the value really changes.
  void setPhase(const DictationPhase& phase) override;
  void setSpectrumBars(const QList<float>& bars) override;
  void setRecordingElapsed(double seconds) override;
  void setContext(const HudContext& context) override;
  void setDemoPinned(bool pinned) override;
  // A meeting that records: shown as a recording while no dictation has the HUD, so that
  // a meeting started from a shortcut is never out of sight.
  void setMeeting(const HudMeeting& meeting) override;

  void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
  bool canShow() const override { return presenter_.canShow && presenter_.canShow(); }
  void show(HUDPosition position) override;
  void hide() override;

  const DictationPhase& phaseValue() const { return phase_; }
  PhaseForQml::Kind phaseKind() const;
  const HudMeeting& meeting() const { return meeting_; }
  // The meeting has the HUD: it records and the dictation is idle.
  bool showsMeeting() const { return meeting_.recording && phase_.kind == DictationPhase::Kind::idle; }
  bool handsFree() const { return phase_.handsFree; }
  QString preview() const { return QString::fromStdString(phase_.preview); }
  bool pasted() const { return phase_.pasted; }
  QString learnedWordLine() const;
  QString errorMessage() const { return QString::fromStdString(phase_.message); }
  QList<float> spectrumBars() const { return bars_; }
  QList<qreal> spectrumBarsForView() const { return QList<qreal>(bars_.begin(), bars_.end()); }
  double recordingElapsed() const { return elapsed_; }
  QString timerText() const { return formatTimer(showsMeeting() ? meeting_.elapsedSeconds : elapsed_); }
  const HudContext& context() const { return context_; }
  QString activeAppName() const { return context_.appName; }
  QString activeModeName() const { return context_.modeName; }
  bool activeIsCommandMode() const { return context_.commandMode; }
  QString translationCode() const { return context_.translationCode; }
  // While a recording runs without a speech model, that instead of the destination.
  QString destination() const;
  // "EINGEFÜGT · …" once pasted, else the clipboard hint, or that only the history has it.
  QString doneCaption() const;
  // "BEFEHL", "FREIHAND", "LIVE", or "MEETING".
  QString recordingLabel() const;
  bool demoPinned() const { return demoPinned_; }

  // Connects every change signal of the model once to the slot `slotSignature` of
  // `receiver`: several properties share a signal, and one change is one call.
  void connectChanges(QObject* receiver, const char* slotSignature) const;

  // Clicks of the view.
  Q_INVOKABLE void clickRecordingDot();
  Q_INVOKABLE void clickPill();
  Q_INVOKABLE void clickAcceptLearnedWord();
  Q_INVOKABLE void clickDismissLearnedWord();

signals:
  void phaseChanged();
  void spectrumBarsChanged();
  void recordingElapsedChanged();
  void contextChanged();
  void doneCaptionChanged();
  void recordingLabelChanged();
  void demoPinnedChanged();

private:
  DictationPhase phase_;
  QList<float> bars_;
  double elapsed_ = 0;
  HudContext context_;
  bool demoPinned_ = false;
  HudMeeting meeting_;
  Presenter presenter_;
};

}  // namespace murvel
