// The application in front: its window, its selected text and a video call in it.
//
// All calls come from the main thread.
#pragma once

#include <optional>
#include <string>

#include "app/services/active_app_snapshot.h"

namespace murvel {

class ContextServices {
public:
  virtual ~ContextServices() = default;

  virtual ActiveAppSnapshot captureContext(bool includeSelectedText) = 0;
  virtual std::optional<std::string> frontmostBundleID() = 0;
  // The video call running in front, by its application's name.
  virtual std::optional<std::string> detectActiveCall() = 0;
};

}  // namespace murvel
