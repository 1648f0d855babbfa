// The settings that need more than a stored value.
#include "app/services/dictation_services.h"
#include "app/state/settings_state.h"

namespace murvel {

SettingsState::SettingsState(FeatureContext context, QObject* parent) : QObject(parent), context_(std::move(context)) {
  connect(context_.workspace, &WorkspaceHolder::changed, this, &SettingsState::workspaceChanged);
}

// The save comes before the notice here, while updateSettings and the commands below it tell the
// readers first and save afterwards.
void SettingsState::saveAndTell() {
  context_.workspace->save();
  context_.workspace->edited();
}

// The callback edits the live settings in place and has returned before readers are told. Nothing
// compares old with new, so a callback that changes nothing still notifies and saves.
void SettingsState::updateSettings(const std::function<void(MurvelSettings&)>& change) {
  change(data().settings);
  context_.workspace->edited();
  context_.workspace->save();
}

void SettingsState::selectOutputLanguage(const OutputLanguagePreference& language) {
  if (data().settings.outputLanguage == language) return;
  data().settings.outputLanguage = language;
  saveAndTell();
}

void SettingsState::updateHotkey(HotkeyChoice choice) {
  data().settings.hotkey = choice;
  context_.workspace->edited();
  context_.services->platform->setHotkeyChoice(choice);
  context_.workspace->save();
}

void SettingsState::selectEngine(LocalLLMEngineID engine) {
  data().settings.activeEngine = engine;
  context_.workspace->edited();
  context_.workspace->save();
  // Dropping the task doesn't stop the warm-up: the coroutine has already started and runs on by
  // itself.
  auto warming = runEngineWarmUp(engine);
  (void)warming;
}

// Nothing touches this object after the co_await, so no guard is needed; a member used there would
// need a check that the object still exists.
QCoro::Task<> SettingsState::runEngineWarmUp(LocalLLMEngineID engine) {
  auto warm = context_.services->refinement->warmUpRefiner(engine, data().dictionary);
  co_await warm;
}

void SettingsState::selectManualMode(const std::optional<std::string>& modeID) {
  if (modeID) {
    data().settings.autoRouteByApp = false;
    data().settings.selectedModeID = *modeID;
  } else {
    // selectedModeID keeps the last pinned mode; only the flag switches to routing.
    data().settings.autoRouteByApp = true;
  }
  context_.workspace->edited();
  context_.workspace->save();
}

void SettingsState::completeOnboarding() {
  data().settings.hasCompletedOnboarding = true;
  context_.workspace->edited();
  emit onboardingCompleted();
  context_.workspace->save();
}

bool SettingsState::launchAtLoginEnabled() const { return context_.services->platform->launchAtLoginEnabled(); }

void SettingsState::setLaunchAtLoginEnabled(bool enabled) {
  bool before = context_.services->platform->launchAtLoginEnabled();
  context_.services->platform->setLaunchAtLoginEnabled(enabled);
  // Compares what the platform reports before and after, not the request: asking for true while it
  // stays false emits nothing.
  if (context_.services->platform->launchAtLoginEnabled() != before) emit launchAtLoginEnabledChanged();
}

}  // namespace murvel
