// The desktop back ends of this session, one per capability, chosen once on first use
// (platform/desktop/backend_choice.h). A capability whose chosen back end is "none" gets a
// stand-in that says so: a hotkey source that reports why it cannot run, an inserter that
// posts nothing (the text stays on the clipboard: "copied only"), no frontmost window.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop/backend_choice.h"
#include "platform/desktop/capabilities.h"

namespace murvel {

class DesktopBackends {
public:
  DesktopBackends(desktop::SessionInfo session, desktop::BackendChoice choice);

  const desktop::SessionInfo& session() const { return session_; }
  const desktop::BackendChoice& choice() const { return choice_; }
  // The problem report's line naming the session and each back end.
  std::string technicalLine() const { return desktop::technicalLine(session_, choice_); }

  std::unique_ptr<desktop::HotkeySource> makeHotkeySource() const;
  desktop::TextInserter& inserter();
  desktop::FrontmostWindowInfo& frontmost();
  // Whether the HUD window floats without taking the focus here.
  bool hasHudSurface() const { return choice_.hud != desktop::HudBackend::none; }

private:
  desktop::SessionInfo session_;
  desktop::BackendChoice choice_;
  std::unique_ptr<desktop::TextInserter> inserter_;
  std::unique_ptr<desktop::FrontmostWindowInfo> frontmost_;
};

// The session's back ends, chosen on the first call from the environment and real trials;
// the choice is recorded in the technical log ("desktop.backends").
DesktopBackends& desktopBackends();

}  // namespace murvel
