/*
 * Turns hotkey actions and the toggle into starting, stopping or cancelling a dictation, and holds
 * the values that the views show. Meter frames are queued to this object's thread and pass through
 * setters that emit a signal only when a value differs, so repeated values notify nobody. A
 * corrected word pair is held as one pending offer until it is accepted, dismissed, cleared or
 * replaced.
 */
#include "app/state/dictation_state.h"

#include <QMetaObject>
#include <QPointer>

namespace murvel {

namespace {

QString toQ(const std::string& s) { return QString::fromStdString(s); }

const std::vector<float>& demoBars() {
  // 28 values, as many as kBarCount, so the demonstration fills the same number of bars as a live
  // meter.
  static const std::vector<float> bars = {0.14f, 0.22f, 0.34f, 0.45f, 0.58f, 0.42f, 0.66f, 0.78f, 0.62f, 0.88f,
                                          0.94f, 0.76f, 0.96f, 1.0f,  0.92f, 0.84f, 0.90f, 0.72f, 0.65f, 0.80f,
                                          0.56f, 0.48f, 0.60f, 0.40f, 0.32f, 0.24f, 0.18f, 0.12f};
  return bars;
}

std::string firstModeName(const MurvelWorkspaceData& workspace) {
  return workspace.modes.empty() ? "Standard" : workspace.modes.front().name;
}

}  // namespace

// The mode name is read through context_, which is declared earlier and therefore already
// initialised. The links are still empty here: setLinks must run before anything reads the phase,
// since calling an empty std::function throws.
DictationState::DictationState(FeatureContext context, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      spectrumBars_(kBarCount, kRestingBar),
      activeModeName_(firstModeName(workspace())) {}

DictationState::~DictationState() {
  // Loops and commits see the flag (and the vanished QPointer).
  for (auto* task : {&livePreviewTask_, &inFlightSentenceCommit_})
    if (*task) (*task)->cancel();
}

void DictationState::handleHotkeyAction(HotkeyAction action) {
  switch (action.kind) {
    case HotkeyActionKind::startRecording: startDictation(action.handsFree); break;
    case HotkeyActionKind::stopRecording: stopAndProcessDictation(); break;
    case HotkeyActionKind::cancelRecording: cancelDictation(); break;
  }
}

void DictationState::toggleDictation() {
  if (phase().isRecording()) {
    stopAndProcessDictation();
    return;
  }
  if (phase().isBusy()) return;
  startDictation(true);
}

void DictationState::receiveSpectrum(std::vector<float> bars, float level, double elapsed) {
  QPointer<DictationState> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, bars = std::move(bars), level, elapsed]() mutable {
        // Checked when the queued call runs, not when it was posted: a frame still waiting when
        // the recording ends is dropped instead of moving the meter afterwards.
        if (!self || !self->phase().isRecording()) return;
        self->setSpectrumBars(std::move(bars));
        self->setAudioLevel(level);
        self->setRecordingElapsed(elapsed);
      },
      Qt::QueuedConnection);
}

void DictationState::presentContext(bool commandMode, std::optional<std::string> appName, std::string modeName) {
  setActiveIsCommandMode(commandMode);
  setActiveAppName(std::move(appName));
  setActiveModeName(std::move(modeName));
}

void DictationState::presentDemoMeter() {
  presentContext(false, std::string("Slack"), firstModeName(workspace()));
  setRecordingElapsed(3.4);
  setSpectrumBars(demoBars());
}

// Returns copies, so later changes to the settings or the snapshot do not reach work that already
// holds them. Without a captured snapshot the mode is resolved from a default one. The serial is
// the current one, so a new dictation must have raised it before this is called.
DictationState::LiveValues DictationState::liveValues() const {
  LiveValues values;
  values.serial = serial_;
  values.languageCode = std::string(isoCode(workspace().settings.language));
  values.snapshot = capturedSnapshot_.value_or(ActiveAppSnapshot{});
  values.mode = workspace().resolvedMode(values.snapshot.bundleID, values.snapshot.windowTitle).mode;
  return values;
}

// ---- Properties

void DictationState::setSpectrumBars(std::vector<float> bars) {
  if (bars == spectrumBars_) return;
  spectrumBars_ = std::move(bars);
  emit spectrumBarsChanged();
}

QList<qreal> DictationState::spectrumBarsForView() const {
  return QList<qreal>(spectrumBars_.begin(), spectrumBars_.end());
}

void DictationState::setAudioLevel(double level) {
  if (level == audioLevel_) return;
  audioLevel_ = level;
  emit audioLevelChanged();
}

void DictationState::setRecordingElapsed(double seconds) {
  if (seconds == recordingElapsed_) return;
  recordingElapsed_ = seconds;
  emit recordingElapsedChanged();
}

void DictationState::setActiveAppName(std::optional<std::string> name) {
  // An absent name and an empty one count as different here and notify, although both show as
  // empty text.
  if (name == activeAppName_) return;
  activeAppName_ = std::move(name);
  emit activeAppNameChanged();
}

QString DictationState::activeAppNameText() const { return activeAppName_ ? toQ(*activeAppName_) : QString(); }

void DictationState::setActiveModeName(std::string name) {
  if (name == activeModeName_) return;
  activeModeName_ = std::move(name);
  emit activeModeNameChanged();
}

void DictationState::setActiveIsCommandMode(bool value) {
  if (value == activeIsCommandMode_) return;
  activeIsCommandMode_ = value;
  emit activeIsCommandModeChanged();
}

void DictationState::setRestylingRecordID(std::optional<Uuid> id) {
  if (id == restylingRecordID_) return;
  restylingRecordID_ = id;
  emit restylingRecordIDChanged();
}

QString DictationState::restylingRecordIDText() const {
  return restylingRecordID_ ? toQ(restylingRecordID_->str()) : QString();
}

// ---- The learned-word offer

void DictationState::setPendingLearnedWord(std::optional<LearnedWord> word) {
  if (word == pendingLearnedWord_) return;
  pendingLearnedWord_ = std::move(word);
  emit pendingLearnedWordChanged();
}

void DictationState::offerLearnedWord(std::string spoken, std::string written) {
  setPendingLearnedWord(LearnedWord{std::move(spoken), std::move(written)});
}

void DictationState::dismissLearnedWord() {
  setPendingLearnedWord(std::nullopt);
  emit learnedWordOfferClosed();
}

void DictationState::acceptHUDLearnedWord() {
  if (pendingLearnedWord_) {
    // Copied before the offer is cleared, since clearing destroys the pair. Clearing comes before
    // the signal so that directly connected slots already find no offer pending, and a new offer
    // made from such a slot is not wiped.
    LearnedWord word = *pendingLearnedWord_;
    setPendingLearnedWord(std::nullopt);
    emit learnedWordAccepted(word.first, word.second);
  }
  // Emitted even when no offer was pending, so a HUD still showing one can close.
  emit learnedWordOfferClosed();
}

QString DictationState::pendingLearnedSpoken() const {
  return pendingLearnedWord_ ? toQ(pendingLearnedWord_->first) : QString();
}

QString DictationState::pendingLearnedWritten() const {
  return pendingLearnedWord_ ? toQ(pendingLearnedWord_->second) : QString();
}

}  // namespace murvel
