#include "app/state/hud_state.h"

#include <cstdint>

namespace murvel {

namespace {

QString toQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

HudState::HudState(FeatureContext context, QObject* parent) : QObject(parent), context_(std::move(context)) {
  // The translation shown follows the settings.
  connect(context_.workspace, &WorkspaceHolder::changed, this, [this] {
    if (view_) view_->setContext(this->context());
  });
}

void HudState::setView(HudView* view) {
  view_ = view;
  if (!view) return;
  view->setPhase(phase_);
  view->setSpectrumBars(bars_);
  view->setRecordingElapsed(elapsed_);
  view->setDemoPinned(demoPinned_);
  view->setContext(context());
  view->setMeeting(meeting());
}

void HudState::setPhase(const DictationPhase& phase) {
  if (phase == phase_) return;
  phase_ = phase;
  if (view_) view_->setPhase(phase_);
  emit phaseChanged();
}

QString HudState::phaseName() const {
  auto n = phase_.name();
  return QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
}

QString HudState::phaseMessage() const {
  switch (phase_.kind) {
    case DictationPhase::Kind::error: return toQ(phase_.message);
    case DictationPhase::Kind::done: return toQ(phase_.preview);
    case DictationPhase::Kind::refining: return toQ(phase_.engineName);
    default: return {};
  }
}

void HudState::setSpectrumBars(const std::vector<float>& bars) {
  bars_ = QList<float>(bars.begin(), bars.end());
  if (view_) view_->setSpectrumBars(bars_);
}

void HudState::setRecordingElapsed(double seconds) {
  elapsed_ = seconds;
  if (view_) view_->setRecordingElapsed(seconds);
}

void HudState::setContext(std::optional<std::string> appName, std::string modeName, bool commandMode) {
  appName_ = std::move(appName);
  modeName_ = std::move(modeName);
  commandMode_ = commandMode;
  if (view_) view_->setContext(context());
}

HudContext HudState::context() const {
  HudContext c;
  c.appName = appName_ ? toQ(*appName_) : QString();
  c.modeName = toQ(modeName_);
  c.commandMode = commandMode_;
  if (auto target = context_.workspace->data().settings.outputLanguage.targetLanguage()) {
    auto code = isoCode(*target);
    c.translationCode = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
  }
  return c;
}

void HudState::setMeeting(bool recording, double elapsedSeconds, std::optional<std::string> sourceApp) {
  meetingRecordingShown_ = recording;
  meetingElapsed_ = elapsedSeconds;
  meetingSourceApp_ = std::move(sourceApp);
  if (view_) view_->setMeeting(meeting());
}

HudMeeting HudState::meeting() const {
  return {meetingRecordingShown_, meetingElapsed_, meetingSourceApp_ ? toQ(*meetingSourceApp_) : QString()};
}

void HudState::show() {
  if (view_ && view_->canShow()) view_->show(context_.workspace->data().settings.hudPosition);
}

void HudState::hide() {
  if (meetingRecording_ && meetingRecording_()) return;
  if (view_ && view_->canShow()) view_->hide();
}

void HudState::scheduleAutoHide(double seconds) {
  cancelAutoHide();
  dismissTask_ = std::make_shared<StateTask>();
  auto pending = autoHide(dismissTask_, std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0)));
  (void)pending;
}

void HudState::cancelAutoHide() {
  if (dismissTask_) dismissTask_->cancel();
}

QCoro::Task<> HudState::autoHide(StateTaskHandle task, std::chrono::milliseconds delay) {
  QPointer<HudState> self(this);
  co_await sleepFor(*context_.scheduler, delay);
  task->finish();
  if (!self || task->isCancelled() || self->demoPinned_ || self->phase_.isBusy()) co_return;
  emit self->autoHideDue();
}

void HudState::setDemoPinned(bool pinned) {
  if (pinned == demoPinned_) return;
  demoPinned_ = pinned;
  if (view_) view_->setDemoPinned(pinned);
  emit demoPinnedChanged();
}

}  // namespace murvel
