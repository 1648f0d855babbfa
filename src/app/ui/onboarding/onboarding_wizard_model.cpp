#include "app/ui/onboarding/onboarding_wizard_model.h"

#include <QMetaObject>

#include <algorithm>

#include "app/services/language_model_service.h"
#include "app/services/speech_model_service.h"
#include "app/ui/models/speech_quality_texts.h"
#include "app/ui/onboarding/onboarding_texts.h"
#include "app/state/dictation_state.h"

namespace murvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

OnboardingWizardModel::RowStatus rowStatusOf(onboarding::ModelRowStatus s) {
  using S = onboarding::ModelRowStatus;
  switch (s) {
    case S::ready: return OnboardingWizardModel::Ready;
    case S::progress: return OnboardingWizardModel::Progress;
    case S::spinner: return OnboardingWizardModel::Spinner;
    case S::failed: return OnboardingWizardModel::Failed;
    case S::loadButton: break;
  }
  return OnboardingWizardModel::LoadButton;
}

SpeechModelService::State::Kind kindOf(SpeechServices::SpeechStatus s) {
  using K = SpeechModelService::State::Kind;
  using S = SpeechServices::SpeechStatus;
  switch (s) {
    case S::idle: return K::idle;
    case S::missing: return K::missing;
    case S::downloading: return K::downloading;
    case S::loading: return K::loading;
    case S::ready: return K::ready;
    case S::failed: break;
  }
  return K::failed;
}

}  // namespace

void OnboardingWizardModel::stateAttached(MurvelAppState& s) {
  speech_ = qobject_cast<SpeechModelService*>(s.parakeetObject());
  llm_ = qobject_cast<LanguageModelService*>(s.llmObject());
  connect(&s, &MurvelAppState::serviceStatusChanged, this, &OnboardingWizardModel::permissionsChanged);
  connect(&s, &MurvelAppState::serviceStatusChanged, this, &OnboardingWizardModel::modelsChanged);
  if (speech_) connect(speech_, &SpeechModelService::stateChanged, this, &OnboardingWizardModel::modelsChanged);
  if (llm_) connect(llm_, &LanguageModelService::statesChanged, this, &OnboardingWizardModel::modelsChanged);
  // The engine row follows the active engine; the instruction the hotkey.
  connect(&s, &MurvelAppState::workspaceChanged, this, &OnboardingWizardModel::modelsChanged);
  connect(&s, &MurvelAppState::workspaceChanged, this, &OnboardingWizardModel::hotkeyChanged);
  connect(&s, &MurvelAppState::workspaceChanged, this, &OnboardingWizardModel::phaseChanged);
  connect(&s.hud(), &HudState::phaseChanged, this, &OnboardingWizardModel::onPhaseChanged);
  connect(this, &OnboardingWizardModel::phaseChanged, this, &OnboardingWizardModel::tryItCaptionChanged);
  connect(this, &OnboardingWizardModel::modelsChanged, this, &OnboardingWizardModel::tryItCaptionChanged);
  // The wizard comes into view with its model: the permission rows start from the
  // current answers.
  s.platformServices().refreshPermissions();
}

void OnboardingWizardModel::setStep(int step) {
  step = std::clamp(step, 0, onboarding::kStepCount - 1);
  if (step == step_) return;
  step_ = step;
  emit stepChanged();
}

QString OnboardingWizardModel::stepCaption() const { return q(onboarding::stepCaption(step_)); }

void OnboardingWizardModel::setPracticeText(const QString& text) {
  if (text == practiceText_) return;
  practiceText_ = text;
  emit practiceTextChanged();
}

void OnboardingWizardModel::next() { setStep(onboarding::nextStep(step_)); }
void OnboardingWizardModel::back() { setStep(onboarding::previousStep(step_)); }

void OnboardingWizardModel::finish() {
  if (hasState()) state().settings().completeOnboarding();
}

// ---- Permissions

bool OnboardingWizardModel::microphoneAuthorized() const { return hasState() && state().microphoneAuthorized(); }
bool OnboardingWizardModel::accessibilityAuthorized() const {
  return hasState() && state().accessibilityAuthorized();
}
QString OnboardingWizardModel::microphoneDetail() const { return q(onboarding::microphoneDetail(microphoneAuthorized())); }

void OnboardingWizardModel::requestMicrophone() {
  if (!hasState()) return;
  auto asking = askForMicrophone();
  (void)asking;
}

// The sound server may hang: the window goes on while it is asked.
QCoro::Task<> OnboardingWizardModel::askForMicrophone() {
  QPointer<OnboardingWizardModel> self(this);
  PlatformServices& platform = state().platformServices();
  auto request = platform.requestMicrophoneOffThread();
  const bool granted = co_await std::move(request);
  if (!self || !self->hasState()) co_return;
  if (!granted && !platform.microphoneAuthorized()) platform.openMicrophoneSettings();
  emit self->permissionsChanged();
}

void OnboardingWizardModel::grantAccessibility() {
  if (!hasState()) return;
  if (QObject* permissions = state().permissionsObject()) {
    QMetaObject::invokeMethod(permissions, "promptAccessibility");
    QMetaObject::invokeMethod(permissions, "openAccessibilitySettings");
  }
  state().platformServices().refreshPermissions();
}

// ---- Models

OnboardingWizardModel::RowStatus OnboardingWizardModel::speechStatus() const {
  if (!hasState()) return LoadButton;
  const auto kind = speech_ ? speech_->state().kind : kindOf(state().speechStatus());
  return rowStatusOf(onboarding::speechRowStatus(kind));
}

QString OnboardingWizardModel::speechProgressText() const {
  if (!hasState()) return q(speechquality::percentText(0));
  return q(speechquality::percentText(speech_ ? speech_->state().progress : state().speechProgress()));
}

QString OnboardingWizardModel::speechMessage() const {
  if (speechStatus() != Failed) return {};
  return speech_ ? speech_->state().message : QStringLiteral("Die Spracherkennung ließ sich nicht laden.");
}

bool OnboardingWizardModel::speechModelMissing() const {
  return hasState() && state().speechServices().speechModelMissing();
}

QString OnboardingWizardModel::engineMessage() const {
  if (engineStatus() != Failed) return {};
  return q(llm_->state(state().workspace().settings.activeEngine).message());
}

void OnboardingWizardModel::cancelSpeechDownload() {
  if (speech_) speech_->cancelDownload();
}

void OnboardingWizardModel::cancelEngineDownload() {
  if (hasState() && llm_) llm_->cancelDownload(state().workspace().settings.activeEngine);
}

OnboardingWizardModel::RowStatus OnboardingWizardModel::engineStatus() const {
  if (!hasState() || !llm_) return LoadButton;
  return rowStatusOf(onboarding::engineRowStatus(llm_->state(state().workspace().settings.activeEngine).kind()));
}

QString OnboardingWizardModel::engineProgressText() const {
  if (!hasState() || !llm_) return q(speechquality::percentText(0));
  return q(speechquality::percentText(llm_->state(state().workspace().settings.activeEngine).progress()));
}

void OnboardingWizardModel::loadSpeechModel() {
  if (speech_) {
    // The service keeps the work and joins a call already running.
    auto task = speech_->downloadAndLoad();
    (void)task;
  } else if (hasState()) {
    auto task = state().speechServices().warmUpSpeech();
    (void)task;
  }
}

void OnboardingWizardModel::loadEngine() {
  if (!hasState() || !llm_) return;
  llm_->downloadOrLoad(state().workspace().settings.activeEngine);  // the service keeps the work
}

// ---- Try it

bool OnboardingWizardModel::isRecording() const { return hasState() && state().hud().phase().isRecording(); }

QString OnboardingWizardModel::tryItCaption() const {
  if (!hasState()) return {};
  return q(onboarding::tryItCaption(isRecording(), state().workspace().settings.hotkey, speechModelMissing()));
}

QString OnboardingWizardModel::tryItButtonTitle() const { return q(onboarding::tryItButtonTitle(isRecording())); }

QString OnboardingWizardModel::tryItInstruction() const {
  if (!hasState()) return {};
  return q(onboarding::tryItInstruction(state().workspace().settings.hotkey));
}

void OnboardingWizardModel::toggleTryIt() {
  if (!hasState()) return;
  if (isRecording())
    state().dictation().stopAndProcessDictation();
  else
    state().dictation().startDictation(true);  // the state refuses a second one while one is processed
}

void OnboardingWizardModel::onPhaseChanged() {
  emit phaseChanged();
  // Only while the try-it step is shown; the phase it found when it appeared triggers
  // nothing, since only changes arrive here.
  if (step_ != 3) return;
  if (auto text = onboarding::practiceTextAfter(state().hud().phase())) setPracticeText(q(*text));
}

}  // namespace murvel
