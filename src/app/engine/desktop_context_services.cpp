/*
 * Passes questions about the application in front to ActiveAppContext, and looks for a call by the
 * window title and bundle ID of a snapshot taken without the selected text.
 */
#include "app/engine/desktop_context_services.h"

#include "app/engine/active_app_context.h"

namespace murvel {

ActiveAppSnapshot DesktopContextServices::captureContext(bool includeSelectedText) {
  return ActiveAppContext::capture(includeSelectedText);
}

std::optional<std::string> DesktopContextServices::frontmostBundleID() { return ActiveAppContext::frontmostBundleID(); }

std::optional<std::string> DesktopContextServices::detectActiveCall() {
  ActiveAppSnapshot front = ActiveAppContext::capture(false);
  return CallDetector::detectActiveCall(front.windowTitle, front.bundleID);
}

}  // namespace murvel
