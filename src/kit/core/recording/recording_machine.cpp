#include "kit/core/recording/recording_machine.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "kit/core/foundation/hash_combine.h"

namespace quorvin {

using Kind = RecordingPhase::Kind;
using E = RecordingEffect::Kind;

std::string_view rawValue(RecordingMode m) { return m == RecordingMode::hold ? "hold" : "handsfree"; }

std::optional<RecordingMode> RecordingMachine::mode() const {
  if (!phase_.isActive()) return std::nullopt;
  return phase_.mode;
}

double RecordingMachine::elapsed(double now) const {
  switch (phase_.kind) {
    case Kind::listening: return now - phase_.startedAt;
    case Kind::paused: return phase_.elapsedBeforePause;
    case Kind::finalizing:
    case Kind::finished: return phase_.duration;
    default: return 0;
  }
}

std::optional<int> RecordingMachine::secondsLeftWarning(double now) const {
  if (!phase_.isActive()) return std::nullopt;
  const double e = elapsed(now);
  if (!(e >= policy_.warningAt)) return std::nullopt;
  return static_cast<int>(std::max(0.0, std::floor(policy_.maximumDuration - e)));
}

bool RecordingMachine::showsProcessingScreen(double now) const {
  return phase_.kind == Kind::finalizing && now - phase_.startedAt >= policy_.processingScreenDelay;
}

RecordingEffects RecordingMachine::finish(double now) {
  const double duration = elapsed(now);
  finishedFromInterruption_ = phase_.kind == Kind::paused && pauseReason_ && isInterruption(*pauseReason_);
  pauseReason_.reset();
  pausedAt_.reset();
  resumedFrom_.reset();
  phase_ = RecordingPhase::finalizing(now, duration);
  return {RecordingEffect::of(E::stopEngineAndFinalize), RecordingEffect::of(E::hapticStop)};
}

RecordingEffects RecordingMachine::pressDown(double now, bool microphoneAllowed, bool tapStartsHandsfree) {
  if (!microphoneAllowed) {
    phase_ = RecordingPhase::issueOf(RecordingIssue::microphoneDenied());
    return {RecordingEffect::of(E::hapticError)};
  }
  if (phase_.isActive()) {
    if (phase_.mode == RecordingMode::handsfree) return finish(now);
    return {};
  }
  if (phase_.kind == Kind::finalizing) return {};
  tapStartsHandsfree_ = tapStartsHandsfree;
  RecordingMode mode = RecordingMode::hold;
  if (!tapStartsHandsfree && lastTapAt_ && now - *lastTapAt_ <= policy_.doubleTapWindow) {
    mode = RecordingMode::handsfree;
    lastTapAt_.reset();
  }
  phase_ = RecordingPhase::listening(mode, now);
  lastLoudAt_ = now;
  warned_ = false;
  pauseReason_.reset();
  finishedFromInterruption_ = false;
  return {RecordingEffect::of(E::startEngine), RecordingEffect::of(E::hapticStart)};
}

RecordingEffects RecordingMachine::release(double now) {
  if (phase_.kind != Kind::listening || phase_.mode != RecordingMode::hold) return {};
  const double held = now - phase_.startedAt;
  if (!(held < policy_.minimumHold)) return finish(now);
  if (tapStartsHandsfree_) {
    phase_ = RecordingPhase::listening(RecordingMode::handsfree, phase_.startedAt);
    return {};
  }
  lastTapAt_ = now;
  phase_ = RecordingPhase::issueOf(RecordingIssue::tooShort());
  return {RecordingEffect::of(E::cancelEngine)};
}

void RecordingMachine::lockHandsfree() {
  if (phase_.kind == Kind::listening && phase_.mode == RecordingMode::hold)
    phase_ = RecordingPhase::listening(RecordingMode::handsfree, phase_.startedAt);
}

RecordingEffects RecordingMachine::cancel() {
  if (!phase_.isActive() && phase_.kind != Kind::finalizing) return {};
  phase_ = RecordingPhase::cancelled();
  pauseReason_.reset();
  return {RecordingEffect::of(E::cancelEngine), RecordingEffect::of(E::hapticStop)};
}

RecordingEffects RecordingMachine::togglePause(double now) {
  if (phase_.kind == Kind::paused) {
    resumedFrom_ = phase_;
    resumedFromPausedAt_ = pausedAt_;
    resumedFromReason_ = pauseReason_;
    pauseReason_.reset();
    phase_ = RecordingPhase::listening(phase_.mode, now - phase_.elapsedBeforePause);
    pausedAt_.reset();
    lastLoudAt_ = now;
    return {RecordingEffect::of(E::resumeEngine)};
  }
  if (phase_.kind == Kind::listening && phase_.mode == RecordingMode::handsfree) {
    phase_ = RecordingPhase::paused(RecordingMode::handsfree, phase_.startedAt, now - phase_.startedAt);
    pausedAt_ = now;
    resumedFrom_.reset();
    pauseReason_ = PauseReason::user;
    return {RecordingEffect::of(E::pauseEngine)};
  }
  return {};
}

void RecordingMachine::resumeFailed() {
  if (phase_.kind != Kind::listening || !resumedFrom_) return;
  phase_ = *resumedFrom_;
  pausedAt_ = resumedFromPausedAt_;
  pauseReason_ = resumedFromReason_.value_or(PauseReason::user);
  resumedFrom_.reset();
}

RecordingEffects RecordingMachine::interrupt(double now, PauseReason reason) {
  if (phase_.kind == Kind::listening) {
    phase_ = RecordingPhase::paused(RecordingMode::handsfree, phase_.startedAt, now - phase_.startedAt);
    pausedAt_ = now;
    resumedFrom_.reset();
    pauseReason_ = reason;
    return {RecordingEffect::of(E::pauseEngine)};
  }
  if (phase_.kind == Kind::paused && pauseReason_ == PauseReason::microphoneChanged &&
      reason == PauseReason::interruption)
    pauseReason_ = PauseReason::interruption;
  return {};
}

RecordingEffects RecordingMachine::tick(double now, float level) {
  if (phase_.kind == Kind::listening) {
    const double e = now - phase_.startedAt;
    if (level >= policy_.silenceLevel) lastLoudAt_ = now;  // false for NaN
    if (e >= policy_.maximumDuration) return finish(now);
    if (phase_.mode == RecordingMode::handsfree && lastLoudAt_ && now - *lastLoudAt_ >= policy_.silenceTimeout)
      return finish(now);
    if (e >= policy_.warningAt && !warned_) {
      warned_ = true;
      return {RecordingEffect::showLimitWarning(static_cast<int>(std::floor(policy_.maximumDuration - e)))};
    }
    return {};
  }
  if (phase_.kind == Kind::paused) {
    if (pausedAt_ && now - *pausedAt_ >= policy_.maximumPause) return finish(now);
    return {};
  }
  return {};
}

RecordingEffects RecordingMachine::didFinalize(const std::string& text) {
  if (phase_.kind != Kind::finalizing) return {};
  std::string trimmed = murvel::text::trimmed(text);
  if (trimmed.empty()) {
    phase_ = RecordingPhase::issueOf(RecordingIssue::nothingHeard());
    return {RecordingEffect::of(E::hapticError)};
  }
  phase_ = RecordingPhase::finished(std::move(trimmed), phase_.duration);
  return {};
}

RecordingEffects RecordingMachine::didFail(const std::string& message) {
  phase_ = RecordingPhase::issueOf(RecordingIssue::failed(message));
  return {RecordingEffect::of(E::hapticError)};
}

void RecordingMachine::reset() { phase_ = RecordingPhase::idle(); }

void RecordingMachine::forcePhase(RecordingPhase phase, std::optional<PauseReason> reason) {
  phase_ = std::move(phase);
  pauseReason_ = phase_.kind == Kind::paused ? reason : std::nullopt;
}

}  // namespace quorvin

using quorvin::hashAll;

size_t std::hash<quorvin::RecordingPolicy>::operator()(const quorvin::RecordingPolicy& p) const noexcept {
  return hashAll(p.minimumHold, p.maximumDuration, p.warningAt, p.silenceTimeout, p.silenceLevel,
                 p.processingScreenDelay, p.doubleTapWindow, p.maximumPause);
}

size_t std::hash<quorvin::RecordingIssue>::operator()(const quorvin::RecordingIssue& i) const noexcept {
  return hashAll(i.kind, i.message);
}

size_t std::hash<quorvin::RecordingPhase>::operator()(const quorvin::RecordingPhase& p) const noexcept {
  return hashAll(p.kind, p.mode, p.startedAt, p.elapsedBeforePause, p.duration, p.text, p.issue);
}

size_t std::hash<quorvin::RecordingEffect>::operator()(const quorvin::RecordingEffect& e) const noexcept {
  return hashAll(e.kind, e.secondsLeft);
}

size_t std::hash<quorvin::RecordingMachine>::operator()(const quorvin::RecordingMachine& m) const noexcept {
  return hashAll(m.phase_, m.policy_, m.lastTapAt_, m.lastLoudAt_, m.warned_, m.tapStartsHandsfree_, m.pausedAt_,
                 m.resumedFrom_, m.resumedFromPausedAt_, m.resumedFromReason_, m.pauseReason_,
                 m.finishedFromInterruption_);
}
