#include "app/ui/hud_model.h"

#include <utility>

namespace murvel {

HudPhase HudPhase::recording(bool handsFree) {
  HudPhase p;
  p.kind = Kind::recording;
  p.handsFree = handsFree;
  return p;
}

HudPhase HudPhase::transcribing() {
  HudPhase p;
  p.kind = Kind::transcribing;
  return p;
}

HudPhase HudPhase::refining(QString engineName) {
  HudPhase p;
  p.kind = Kind::refining;
  p.engineName = std::move(engineName);
  return p;
}

HudPhase HudPhase::done(QString preview, int totalMs, bool pasted) {
  HudPhase p;
  p.kind = Kind::done;
  p.preview = std::move(preview);
  p.totalMs = totalMs;
  p.pasted = pasted;
  return p;
}

HudPhase HudPhase::learnSuggestion(QString spoken, QString written) {
  HudPhase p;
  p.kind = Kind::learnSuggestion;
  p.spoken = std::move(spoken);
  p.written = std::move(written);
  return p;
}

HudPhase HudPhase::error(QString message) {
  HudPhase p;
  p.kind = Kind::error;
  p.message = std::move(message);
  return p;
}

HudModel::HudModel(QObject* parent) : QObject(parent) {}

void HudModel::setPhase(const HudPhase& phase) {
  if (phase == phase_) return;
  const QString oldCaption = doneCaption();
  const QString oldLabel = recordingLabel();
  phase_ = phase;
  emit phaseChanged();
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

QString HudModel::phaseName() const {
  switch (phase_.kind) {
    case HudPhase::Kind::idle: return QStringLiteral("idle");
    case HudPhase::Kind::recording: return QStringLiteral("recording");
    case HudPhase::Kind::transcribing: return QStringLiteral("transcribing");
    case HudPhase::Kind::refining: return QStringLiteral("refining");
    case HudPhase::Kind::done: return QStringLiteral("done");
    case HudPhase::Kind::learnSuggestion: return QStringLiteral("learnSuggestion");
    case HudPhase::Kind::error: return QStringLiteral("error");
  }
  return {};
}

QString HudModel::learnedWordLine() const {
  if (phase_.kind != HudPhase::Kind::learnSuggestion) return {};
  return murvel::learnedWordLine(phase_.spoken, phase_.written);
}

QString HudModel::doneCaption() const {
  if (phase_.kind != HudPhase::Kind::done) return {};
  // The paste keystroke on this desktop is Ctrl+V ("Strg" on German keyboards).
  return phase_.pasted ? QStringLiteral("EINGEFÜGT · ") + doneContextLabel(context_)
                       : QStringLiteral("KOPIERT · MIT STRG+V EINFÜGEN");
}

QString HudModel::recordingLabel() const {
  if (phase_.kind != HudPhase::Kind::recording) return {};
  if (context_.commandMode) return QStringLiteral("BEFEHL");
  return phase_.handsFree ? QStringLiteral("FREIHAND") : QStringLiteral("LIVE");
}

void HudModel::clickRecordingDot() {
  if (phase_.kind != HudPhase::Kind::recording) return;
  if (demoPinned_)
    emit togglePreviewRequested();
  else if (phase_.handsFree)
    emit stopRequested();
}

void HudModel::clickPill() {
  if (phase_.kind == HudPhase::Kind::done) emit openOverviewRequested();
}

void HudModel::clickAcceptLearnedWord() {
  if (phase_.kind == HudPhase::Kind::learnSuggestion) emit acceptLearnedWordRequested();
}

void HudModel::clickDismissLearnedWord() {
  if (phase_.kind == HudPhase::Kind::learnSuggestion) emit dismissLearnedWordRequested();
}

}  // namespace murvel
