/*
 * Keeps the HUD's phase, context, meeting, bars and timer, and derives from them the captions the
 * view binds to. One caption can depend on several of these fields, so the setters compare derived
 * texts before and after a change and emit the signals of those that moved. Clicks are checked
 * against the current phase and leave as request signals, without changing anything here. Showing
 * and hiding pass through the presenter, whose functions may be unset.
 */
#include "app/ui/hud_model.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <set>

namespace murvel {

HudModel::HudModel(QObject* parent) : HudView(parent) {}

void HudModel::show(HUDPosition position) {
  if (canShow() && presenter_.show) presenter_.show(position);
}

// Doesn't ask canShow, so a HUD already on screen can be taken down after showing has become
// impossible.
void HudModel::hide() {
  if (presenter_.hide) presenter_.hide();
}

void HudModel::connectChanges(QObject* receiver, const char* slotSignature) const {
  // The signature must be in Qt's normalized form, such as "sendState()"; a name that isn't found
  // gives an invalid method and no connection.
  const QMetaMethod slot = receiver->metaObject()->method(receiver->metaObject()->indexOfSlot(slotSignature));
  const QMetaObject* m = metaObject();
  // A set, because phaseChanged alone serves six properties and would otherwise call the slot six
  // times for one change.
  std::set<int> changes;
  // Starts at propertyOffset to leave out the properties of the base classes.
  for (int i = m->propertyOffset(); i < m->propertyCount(); ++i)
    if (m->property(i).hasNotifySignal()) changes.insert(m->property(i).notifySignalIndex());
  for (int index : changes) connect(this, m->method(index), receiver, slot);
}

void HudModel::setPhase(const DictationPhase& phase) {
  if (phase == phase_) return;
  // These texts are computed from phase_, so they must be read before it is overwritten. If a
  // dictation starts while a meeting has the HUD, destination, timer and label all switch from the
  // meeting to the dictation, though context and elapsed time were never set.
  const QString oldCaption = doneCaption();
  const QString oldLabel = recordingLabel();
  const QString oldDestination = destination();
  const QString oldTimer = timerText();
  phase_ = phase;
  emit phaseChanged();
  if (destination() != oldDestination) emit contextChanged();
  if (timerText() != oldTimer) emit recordingElapsedChanged();
  if (doneCaption() != oldCaption) emit doneCaptionChanged();
  if (recordingLabel() != oldLabel) emit recordingLabelChanged();
}

void HudModel::setSpectrumBars(const QList<float>& bars) {
  if (bars == bars_) return;
  bars_ = bars;
  emit spectrumBarsChanged();
}

void HudModel::setRecordingElapsed(double seconds) {
  if (seconds == elapsed_) return;
  elapsed_ = seconds;
  emit recordingElapsedChanged();
}

void HudModel::setContext(const HudContext& context) {
  if (context.appName == context_.appName && context.modeName == context_.modeName &&
      context.commandMode == context_.commandMode && context.translationCode == context_.translationCode)
    return;
  // destination needs no comparison here, as its signal is contextChanged, which is emitted
  // anyway.
  const QString oldCaption = doneCaption();
  const QString oldLabel = recordingLabel();
  context_ = context;
  emit contextChanged();
  if (doneCaption() != oldCaption) emit doneCaptionChanged();
  if (recordingLabel() != oldLabel) emit recordingLabelChanged();
}

void HudModel::setDemoPinned(bool pinned) {
  if (pinned == demoPinned_) return;
  demoPinned_ = pinned;
  emit demoPinnedChanged();
}

// Emits just for what the view would see change. While a dictation has the HUD the meeting is
// stored silently, and setPhase announces it once the phase is idle again. A step from 61.2 to
// 61.8 seconds leaves the timer at 1:01 and emits no signal.
void HudModel::setMeeting(const HudMeeting& meeting) {
  if (meeting == meeting_) return;
  const PhaseForQml::Kind oldKind = phaseKind();
  const QString oldLabel = recordingLabel();
  const QString oldDestination = destination();
  const QString oldTimer = timerText();
  meeting_ = meeting;
  if (phaseKind() != oldKind) emit phaseChanged();
  if (destination() != oldDestination) emit contextChanged();
  if (recordingLabel() != oldLabel) emit recordingLabelChanged();
  if (timerText() != oldTimer) emit recordingElapsedChanged();
}

// The view sees a recording while a meeting has the HUD, but phase_.kind stays idle.
PhaseForQml::Kind HudModel::phaseKind() const {
  return PhaseForQml::of(showsMeeting() ? DictationPhase::Kind::recording : phase_.kind);
}

QString HudModel::learnedWordLine() const {
  if (phase_.kind != DictationPhase::Kind::learnSuggestion) return {};
  // The qualifier is needed: the member of the same name hides the free function.
  return murvel::learnedWordLine(QString::fromStdString(phase_.spoken), QString::fromStdString(phase_.written));
}

QString HudModel::doneCaption() const {
  if (phase_.kind != DictationPhase::Kind::done) return {};
  // Pasted wins when the text was also copied.
  if (phase_.pasted) return QStringLiteral("EINGEFÜGT · ") + doneContextLabel(context_);
  if (phase_.copied) return copiedCaption(phase_.targetAppID);
  // The desktop took the text neither into the field nor onto the clipboard.
  return QStringLiteral("NICHT EINGEFÜGT · TEXT IM VERLAUF");
}

QString HudModel::destination() const {
  if (showsMeeting()) return meetingCaption(meeting_);
  if (phase_.kind == DictationPhase::Kind::recording && phase_.withoutSpeechModel)
    return QString::fromUtf8(kHudNoSpeechModelCaption);
  return funkDestination(context_);
}

QString HudModel::recordingLabel() const {
  if (showsMeeting()) return QStringLiteral("MEETING");
  if (phase_.kind != DictationPhase::Kind::recording) return {};
  // Command mode hides whether the recording is hands-free.
  if (context_.commandMode) return QStringLiteral("BEFEHL");
  return phase_.handsFree ? QStringLiteral("FREIHAND") : QStringLiteral("LIVE");
}

// Tests phase_.kind and not phaseKind(), so the dot of a meeting does nothing. A pinned demo comes
// first; a recording that is neither pinned nor hands-free ignores the click.
void HudModel::clickRecordingDot() {
  if (phase_.kind != DictationPhase::Kind::recording) return;
  if (demoPinned_)
    emit togglePreviewRequested();
  else if (phase_.handsFree)
    emit stopRequested();
}

void HudModel::clickPill() {
  if (phase_.kind == DictationPhase::Kind::done) emit openOverviewRequested();
}

// The phase may have moved on before the click arrives; a late one is dropped.
void HudModel::clickAcceptLearnedWord() {
  if (phase_.kind == DictationPhase::Kind::learnSuggestion) emit acceptLearnedWordRequested();
}

void HudModel::clickDismissLearnedWord() {
  if (phase_.kind == DictationPhase::Kind::learnSuggestion) emit dismissLearnedWordRequested();
}

}  // namespace murvel
