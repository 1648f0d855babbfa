// The course of one dictation recording as a plain value: the host feeds it presses,
// releases, ticks and interruptions with the time they happened, and carries out the
// effects each event returns, in order. It never reads a clock and performs nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

struct RecordingPolicy {
  double minimumHold = 0.3;
  double maximumDuration = 600;
  double warningAt = 540;
  double silenceTimeout = 60;
  float silenceLevel = 0.02f;
  double processingScreenDelay = 1.0;
  double doubleTapWindow = 0.35;
  double maximumPause = 600;
  bool operator==(const RecordingPolicy&) const = default;
};

enum class RecordingMode { hold, handsfree };
std::string_view rawValue(RecordingMode m);

struct RecordingIssue {
  enum class Kind { failed, tooShort, nothingHeard, microphoneDenied };
  Kind kind;
  std::string message;  // for failed

  static RecordingIssue failed(std::string m) { return {Kind::failed, std::move(m)}; }
  static RecordingIssue tooShort() { return {Kind::tooShort, {}}; }
  static RecordingIssue nothingHeard() { return {Kind::nothingHeard, {}}; }
  static RecordingIssue microphoneDenied() { return {Kind::microphoneDenied, {}}; }
  bool operator==(const RecordingIssue&) const = default;
};

struct RecordingPhase {
  enum class Kind { listening, paused, finalizing, finished, issue, idle, cancelled };
  Kind kind = Kind::idle;
  RecordingMode mode = RecordingMode::hold;  // listening, paused
  double startedAt = 0;                      // listening, paused; finalizing: when it began
  double elapsedBeforePause = 0;             // paused
  double duration = 0;                       // finalizing, finished
  std::string text;                          // finished
  RecordingIssue issue{};                    // issue

  static RecordingPhase listening(RecordingMode m, double startedAt) { return make(Kind::listening, m, startedAt); }
  static RecordingPhase paused(RecordingMode m, double startedAt, double elapsedBeforePause) {
    auto p = make(Kind::paused, m, startedAt);
    p.elapsedBeforePause = elapsedBeforePause;
    return p;
  }
  static RecordingPhase finalizing(double startedAt, double duration) {
    auto p = make(Kind::finalizing, RecordingMode::hold, startedAt);
    p.duration = duration;
    return p;
  }
  static RecordingPhase finished(std::string text, double duration) {
    auto p = make(Kind::finished, RecordingMode::hold, 0);
    p.text = std::move(text);
    p.duration = duration;
    return p;
  }
  static RecordingPhase issueOf(RecordingIssue i) {
    auto p = make(Kind::issue, RecordingMode::hold, 0);
    p.issue = std::move(i);
    return p;
  }
  static RecordingPhase idle() { return {}; }
  static RecordingPhase cancelled() { return make(Kind::cancelled, RecordingMode::hold, 0); }

  bool isActive() const { return kind == Kind::listening || kind == Kind::paused; }
  bool operator==(const RecordingPhase&) const = default;

private:
  static RecordingPhase make(Kind k, RecordingMode m, double s) {
    RecordingPhase p;
    p.kind = k;
    p.mode = m;
    p.startedAt = s;
    return p;
  }
};

enum class PauseReason { user, interruption, microphoneChanged };
inline bool isInterruption(PauseReason r) { return r != PauseReason::user; }

struct RecordingEffect {
  enum class Kind {
    showLimitWarning,
    startEngine,
    stopEngineAndFinalize,
    cancelEngine,
    pauseEngine,
    resumeEngine,
    hapticStart,
    hapticStop,
    hapticError
  };
  Kind kind;
  int secondsLeft = 0;  // for showLimitWarning

  static RecordingEffect showLimitWarning(int secondsLeft) { return {Kind::showLimitWarning, secondsLeft}; }
  static constexpr RecordingEffect of(Kind k) { return {k, 0}; }
  bool operator==(const RecordingEffect&) const = default;
};

using RecordingEffects = std::vector<RecordingEffect>;

class RecordingMachine {
public:
  explicit RecordingMachine(RecordingPolicy policy = {}) : policy_(policy) {}

  const RecordingPhase& phase() const { return phase_; }
  const RecordingPolicy& policy() const { return policy_; }
  std::optional<PauseReason> pauseReason() const { return pauseReason_; }
  bool finishedFromInterruption() const { return finishedFromInterruption_; }

  bool isRecording() const { return phase_.isActive(); }
  bool isPaused() const { return phase_.kind == RecordingPhase::Kind::paused; }
  std::optional<RecordingMode> mode() const;
  double elapsed(double now) const;
  std::optional<int> secondsLeftWarning(double now) const;
  bool showsProcessingScreen(double now) const;

  RecordingEffects pressDown(double now, bool microphoneAllowed, bool tapStartsHandsfree);
  RecordingEffects release(double now);
  void lockHandsfree();
  RecordingEffects cancel();
  RecordingEffects togglePause(double now);
  void resumeFailed();
  RecordingEffects interrupt(double now, PauseReason reason);
  RecordingEffects tick(double now, float level);
  RecordingEffects didFinalize(const std::string& text);
  RecordingEffects didFail(const std::string& message);
  void reset();
  void forcePhase(RecordingPhase phase, std::optional<PauseReason> reason);

  bool operator==(const RecordingMachine&) const = default;

private:
  friend struct std::hash<RecordingMachine>;
  RecordingEffects finish(double now);

  RecordingPhase phase_;
  RecordingPolicy policy_;
  std::optional<double> lastTapAt_;
  std::optional<double> lastLoudAt_;
  bool warned_ = false;
  bool tapStartsHandsfree_ = false;
  std::optional<double> pausedAt_;
  std::optional<RecordingPhase> resumedFrom_;
  std::optional<double> resumedFromPausedAt_;
  std::optional<PauseReason> resumedFromReason_;
  std::optional<PauseReason> pauseReason_;
  bool finishedFromInterruption_ = false;
};

}  // namespace quorvin

// Hashed over every field, consistent with equality.
template <>
struct std::hash<quorvin::RecordingPolicy> {
  size_t operator()(const quorvin::RecordingPolicy& p) const noexcept;
};
template <>
struct std::hash<quorvin::RecordingIssue> {
  size_t operator()(const quorvin::RecordingIssue& i) const noexcept;
};
template <>
struct std::hash<quorvin::RecordingPhase> {
  size_t operator()(const quorvin::RecordingPhase& p) const noexcept;
};
template <>
struct std::hash<quorvin::RecordingEffect> {
  size_t operator()(const quorvin::RecordingEffect& e) const noexcept;
};
template <>
struct std::hash<quorvin::RecordingMachine> {
  size_t operator()(const quorvin::RecordingMachine& m) const noexcept;
};
