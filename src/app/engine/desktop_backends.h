// The desktop back ends of this session, one per capability, chosen once on first use
// (platform/desktop/backend_choice.h). A capability whose chosen back end is "none" gets a
// stand-in that says so: a hotkey source that reports why it cannot run, an inserter that
// posts nothing (the text stays on the clipboard: "copied only"), no frontmost window.
// Main thread only.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop/backend_choice.h"
#include "platform/desktop/capabilities.h"

class QSocketNotifier;

namespace murvel {

namespace wayland {
class WlrClient;
}
namespace gnome {
class MutterRemoteDesktop;
}

class DesktopBackends {
public:
  // `wlr` is the session's own Wayland connection, `mutter` GNOME's remote-desktop session,
  // if there are; `trials` and `optIns` are what `choice` was made with, kept for choosing
  // again.
  DesktopBackends(desktop::SessionInfo session, desktop::BackendChoice choice,
                  std::unique_ptr<wayland::WlrClient> wlr = nullptr,
                  std::unique_ptr<desktop::MechanismTrials> trials = nullptr, desktop::OptIns optIns = {},
                  std::unique_ptr<gnome::MutterRemoteDesktop> mutter = nullptr);
  ~DesktopBackends();

  const desktop::SessionInfo& session() const { return session_; }
  // Any thread: the permission probes read it off the main thread.
  desktop::BackendChoice choice() const;
  desktop::OptIns optIns() const;
  // The problem report's line naming the session and each back end.
  std::string technicalLine() const { return desktop::technicalLine(session_, choice()); }
  // Chooses the hotkey's back end again for changed opt-ins; true when it changed (a new
  // hotkey source is then needed). The other back ends stay as chosen at start until the
  // next one: the injector keeps its clipboard for the whole run.
  bool updateOptIns(const desktop::OptIns& optIns);

  std::unique_ptr<desktop::HotkeySource> makeHotkeySource() const;
  desktop::TextInserter& inserter();
  // The clipboard guard; the X11 one (through Qt) needs a QGuiApplication.
  std::shared_ptr<desktop::ClipboardGuard> clipboard();
  desktop::FrontmostWindowInfo& frontmost();
  // Whether the HUD window floats without taking the focus here.
  bool hasHudSurface() const { return choice_.hud != desktop::HudBackend::none; }

private:
  desktop::SessionInfo session_;
  mutable std::mutex mutex_;  // guards choice_ and optIns_
  desktop::BackendChoice choice_;
  desktop::OptIns optIns_;
  std::unique_ptr<desktop::MechanismTrials> trials_;
  std::unique_ptr<wayland::WlrClient> wlr_;
  std::unique_ptr<QSocketNotifier> wlrNotifier_;
  std::unique_ptr<gnome::MutterRemoteDesktop> mutter_;
  std::unique_ptr<QSocketNotifier> mutterNotifier_;
  std::shared_ptr<desktop::ClipboardGuard> clipboard_;
  std::unique_ptr<desktop::TextInserter> inserter_;
  std::unique_ptr<desktop::FrontmostWindowInfo> frontmost_;
};

// The session's back ends, chosen on the first call from the environment, real trials and
// the opt-ins of the user's defaults; the choice is recorded in the technical log
// ("desktop.backends").
DesktopBackends& desktopBackends();

}  // namespace murvel
