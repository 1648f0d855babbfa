// The X11 frontmost-window info: the EWMH active window, its WM_CLASS class (else the
// instance) as the application's identifier, its title and process.
#pragma once

#include "platform/desktop/capabilities.h"
#include "platform/x11/active_window.h"

namespace murvel::x11 {

class EwmhFrontmostWindow : public desktop::FrontmostWindowInfo {
public:
  // Opens its connection on first use; without an X display there is no window.
  std::optional<desktop::FrontmostWindow> frontmostWindow() override;

private:
  bool opened_ = false;
  std::unique_ptr<ActiveWindowReader> reader_;
};

}  // namespace murvel::x11
