// The settings that need more than a stored value.
#include "app/state/murvel_app_state.h"

namespace murvel {

void MurvelAppState::updateHotkey(HotkeyChoice choice) {
  workspace_.settings.hotkey = choice;
  workspaceEdited();
  services_.platform->setHotkeyChoice(choice);
  saveWorkspace();
}

void MurvelAppState::selectEngine(LocalLLMEngineID engine) {
  workspace_.settings.activeEngine = engine;
  workspaceEdited();
  saveWorkspace();
  auto warming = runEngineWarmUp(engine);
  (void)warming;
}

QCoro::Task<> MurvelAppState::runEngineWarmUp(LocalLLMEngineID engine) {
  auto warm = services_.refinement->warmUpRefiner(engine, workspace_.dictionary);
  co_await warm;
}

void MurvelAppState::selectManualMode(const std::optional<std::string>& modeID) {
  if (modeID) {
    workspace_.settings.autoRouteByApp = false;
    workspace_.settings.selectedModeID = *modeID;
  } else {
    workspace_.settings.autoRouteByApp = true;
  }
  workspaceEdited();
  saveWorkspace();
}

void MurvelAppState::completeOnboarding() {
  workspace_.settings.hasCompletedOnboarding = true;
  workspaceEdited();
  setShowOnboarding(false);
  saveWorkspace();
}

bool MurvelAppState::launchAtLoginEnabled() const { return services_.platform->launchAtLoginEnabled(); }

void MurvelAppState::setLaunchAtLoginEnabled(bool enabled) {
  bool before = services_.platform->launchAtLoginEnabled();
  services_.platform->setLaunchAtLoginEnabled(enabled);
  if (services_.platform->launchAtLoginEnabled() != before) emit launchAtLoginEnabledChanged();
}

}  // namespace murvel
