#include "app/state/desktop_actions.h"

#include "app/services/permissions.h"

namespace murvel {

DesktopActions::DesktopActions(FeatureContext context, QObject* parent) : QObject(parent), context_(context) {}

void DesktopActions::copyText(const std::string& text) { context_.services->output->setClipboardText(text); }

void DesktopActions::refreshPermissions() { context_.services->platform->refreshPermissions(); }

void DesktopActions::openMicrophoneSettings() { context_.services->platform->openMicrophoneSettings(); }

QCoro::Task<bool> DesktopActions::requestMicrophone() {
  return context_.services->platform->requestMicrophoneOffThread();
}

void DesktopActions::openAccessibility() {
  // The desktop's permission object; none in tests.
  if (auto* permissions = qobject_cast<Permissions*>(context_.services->platform->permissionsObject())) {
    permissions->promptAccessibility();
    permissions->openAccessibilitySettings();
  }
}

std::vector<std::string> DesktopActions::compositorBindingLines(HotkeyChoice choice) const {
  return context_.services->platform->compositorBindingLines(choice);
}

bool DesktopActions::speechModelMissing() const { return context_.services->speech->speechModelMissing(); }

QCoro::Task<> DesktopActions::warmUpSpeech() { return context_.services->speech->warmUpSpeech(); }

}  // namespace murvel
