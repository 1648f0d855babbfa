/*
 * Connects the first-run wizard to the readiness, settings, HUD, desktop and dictation states and
 * to the speech and language model services. The getters store no results: each works out its
 * answer from the current states when read, and the signals only tell the view to read again.
 * Until the states are attached the getters return neutral values and the actions do nothing.
 * Wording and row rules come from the functions in the onboarding namespace, while this class
 * picks the source and starts the work.
 */
#include "app/ui/onboarding/onboarding_wizard_model.h"

#include <QMetaObject>

#include <algorithm>

#include "app/services/language_model_service.h"
#include "app/services/speech_model_service.h"
#include "app/ui/models/speech_quality_texts.h"
#include "app/ui/onboarding/onboarding_texts.h"

namespace murvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A value that matches none of the cases shows the load button as well.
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

// Translates the readiness status into the service's own kinds, so that one rule,
// speechRowStatus(), serves both sources. A value outside the cases counts as failed.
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

// Needs the readiness, settings, HUD and desktop states to be set, since it connects to the first
// three and calls the last without a check.
void OnboardingWizardModel::featuresAttached() {
  connect(readiness_, &ReadinessState::statusChanged, this, &OnboardingWizardModel::permissionsChanged);
  connect(readiness_, &ReadinessState::statusChanged, this, &OnboardingWizardModel::modelsChanged);
  // The engine row follows the active engine; the instruction the hotkey.
  connect(settings_, &SettingsState::workspaceChanged, this, &OnboardingWizardModel::modelsChanged);
  connect(settings_, &SettingsState::workspaceChanged, this, &OnboardingWizardModel::hotkeyChanged);
  // The try-it caption names the hotkey and is renewed through phaseChanged. This emits the signal
  // only and does not run onPhaseChanged(), so a settings change leaves the practice text alone.
  connect(settings_, &SettingsState::workspaceChanged, this, &OnboardingWizardModel::phaseChanged);
  connect(hud_, &HudState::phaseChanged, this, &OnboardingWizardModel::onPhaseChanged);
  // The caption depends on the phase and on whether the speech model is missing, so both signals
  // lead to it.
  connect(this, &OnboardingWizardModel::phaseChanged, this, &OnboardingWizardModel::tryItCaptionChanged);
  connect(this, &OnboardingWizardModel::modelsChanged, this, &OnboardingWizardModel::tryItCaptionChanged);
  // The wizard comes into view with its model: the permission rows start from the
  // current answers.
  desktop_->refreshPermissions();
}

// While no service is set, the speech row takes its status and progress from the readiness state.
void OnboardingWizardModel::setSpeechModel(SpeechModelService* speech) {
  if (setFeature(speech_, speech))
    connect(speech_, &SpeechModelService::stateChanged, this, &OnboardingWizardModel::modelsChanged);
}

void OnboardingWizardModel::setLanguageModel(LanguageModelService* llm) {
  if (setFeature(llm_, llm))
    connect(llm_, &LanguageModelService::statesChanged, this, &OnboardingWizardModel::modelsChanged);
}

void OnboardingWizardModel::setStep(int step) {
  // Clamped before the comparison, so setStep(9) on the last step, 3, counts as no change and
  // emits nothing.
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
  if (attached()) settings_->completeOnboarding();
}

// ---- Permissions

bool OnboardingWizardModel::microphoneAuthorized() const { return attached() && readiness_->microphoneAuthorized(); }
bool OnboardingWizardModel::accessibilityAuthorized() const {
  return attached() && readiness_->accessibilityAuthorized();
}
QString OnboardingWizardModel::microphoneDetail() const { return q(onboarding::microphoneDetail(microphoneAuthorized())); }

void OnboardingWizardModel::requestMicrophone() {
  if (!attached()) return;
  // The task object is dropped right away; QCoro lets the coroutine run on without it, so the
  // click returns while the request is pending.
  auto asking = askForMicrophone();
  (void)asking;
}

// The sound server may hang: the window goes on while it is asked.
QCoro::Task<> OnboardingWizardModel::askForMicrophone() {
  // The wizard can be closed during the wait, and this pointer then turns null. After the co_await
  // everything goes through self, as this may no longer exist.
  QPointer<OnboardingWizardModel> self(this);
  auto request = desktop_->requestMicrophone();
  const bool granted = co_await std::move(request);
  if (!self || !self->readiness_ || !self->desktop_) co_return;
  // The settings open only if the request was refused and the readiness state does not report
  // access either. The row is told to read again in both cases.
  if (!granted && !self->readiness_->microphoneAuthorized()) self->desktop_->openMicrophoneSettings();
  emit self->permissionsChanged();
}

void OnboardingWizardModel::grantAccessibility() {
  if (!attached()) return;
  desktop_->openAccessibility();
  desktop_->refreshPermissions();
}

// ---- Models

OnboardingWizardModel::RowStatus OnboardingWizardModel::speechStatus() const {
  if (!attached()) return LoadButton;
  // The service's live state has priority; the readiness status stands in when there is no
  // service.
  const auto kind = speech_ ? speech_->state().kind : kindOf(readiness_->speechStatus());
  return rowStatusOf(onboarding::speechRowStatus(kind));
}

QString OnboardingWizardModel::speechProgressText() const {
  if (!attached()) return q(speechquality::percentText(0));
  return q(speechquality::percentText(speech_ ? speech_->state().progress : readiness_->speechProgress()));
}

QString OnboardingWizardModel::speechMessage() const {
  if (speechStatus() != Failed) return {};
  // The service supplies its own reason. Without it only the failed status is known here, so a
  // general sentence is shown.
  return speech_ ? speech_->state().message : QStringLiteral("Die Spracherkennung ließ sich nicht laden.");
}

bool OnboardingWizardModel::speechModelMissing() const { return attached() && desktop_->speechModelMissing(); }

QString OnboardingWizardModel::engineMessage() const {
  // This check also protects the next line: engineStatus() is Failed only when the states are
  // attached and llm_ is set.
  if (engineStatus() != Failed) return {};
  return q(llm_->state(settings_->settings().activeEngine).message());
}

void OnboardingWizardModel::cancelSpeechDownload() {
  if (speech_) speech_->cancelDownload();
}

void OnboardingWizardModel::cancelEngineDownload() {
  // The engine is looked up at the click, so the cancel goes to whichever one is active then.
  if (attached() && llm_) llm_->cancelDownload(settings_->settings().activeEngine);
}

OnboardingWizardModel::RowStatus OnboardingWizardModel::engineStatus() const {
  // Without a language model service the row offers the load button, though loadEngine() does
  // nothing until one is set.
  if (!attached() || !llm_) return LoadButton;
  return rowStatusOf(onboarding::engineRowStatus(llm_->state(settings_->settings().activeEngine).kind()));
}

QString OnboardingWizardModel::engineProgressText() const {
  if (!attached() || !llm_) return q(speechquality::percentText(0));
  return q(speechquality::percentText(llm_->state(settings_->settings().activeEngine).progress()));
}

void OnboardingWizardModel::loadSpeechModel() {
  if (speech_) {
    // The service keeps the work and joins a call already running.
    auto task = speech_->downloadAndLoad();
    (void)task;
  } else if (attached()) {
    // Without the service the desktop state warms up the speech model; its progress then reaches
    // the row through the readiness signals.
    auto task = desktop_->warmUpSpeech();
    (void)task;
  }
}

void OnboardingWizardModel::loadEngine() {
  if (!attached() || !llm_) return;
  llm_->downloadOrLoad(settings_->settings().activeEngine);  // the service keeps the work
}

// ---- Try it

bool OnboardingWizardModel::isRecording() const { return attached() && hud_->phase().isRecording(); }

QString OnboardingWizardModel::tryItCaption() const {
  if (!attached()) return {};
  // Recording and the missing model are both passed on, and tryItCaption() in the onboarding
  // namespace settles which one shows.
  return q(onboarding::tryItCaption(isRecording(), settings_->settings().hotkey, speechModelMissing()));
}

QString OnboardingWizardModel::tryItButtonTitle() const { return q(onboarding::tryItButtonTitle(isRecording())); }

QString OnboardingWizardModel::tryItInstruction() const {
  if (!attached()) return {};
  return q(onboarding::tryItInstruction(settings_->settings().hotkey));
}

void OnboardingWizardModel::toggleTryIt() {
  if (!attached()) return;
  // One button does both jobs, and the HUD phase, not a flag kept here, decides which: a recording
  // begun with the hotkey can be stopped here too.
  if (isRecording()) dictation_->stopAndProcessDictation();
  else dictation_->startDictation(true);  // the state refuses a second one while one is processed
}

void OnboardingWizardModel::onPhaseChanged() {
  // Sent on every step, because the recording state and the captions follow the phase even when
  // the practice text does not.
  emit phaseChanged();
  // Only while the try-it step is shown; the phase it found when it appeared triggers
  // nothing, since only changes arrive here.
  if (step_ != 3) return;
  // An empty optional leaves the field as it is, so text the user typed survives phases that bring
  // no unpasted result.
  if (auto text = onboarding::practiceTextAfter(hud_->phase())) setPracticeText(q(*text));
}

}  // namespace murvel
