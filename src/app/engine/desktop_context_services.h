// The application in front as the desktop reports it: its window, the focused field's
// text for a dictation's context, and a call it may be running.
#pragma once

#include "app/services/context_services.h"

namespace murvel {

class DesktopContextServices : public ContextServices {
public:
  ActiveAppSnapshot captureContext(bool includeSelectedText) override;
  std::optional<std::string> frontmostBundleID() override;
  std::optional<std::string> detectActiveCall() override;
};

}  // namespace murvel
