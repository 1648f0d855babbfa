// The desktop back ends of this session, one per capability, chosen once on first use
// (platform/desktop/backend_choice.h). A capability whose chosen back end is "none" gets a
// stand-in that says so: a hotkey source that reports why it cannot run, an inserter that
// posts nothing (the text stays on the clipboard: "copied only"), no frontmost window, and
// on Wayland a clipboard that refuses every text (the text is then only in the history).
// Main thread only.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop/backend_choice.h"
#include "platform/desktop/capabilities.h"

class QSocketNotifier;

namespace murvel {

class ShortcutNotifications;

namespace wayland {
class WlrClient;
class LayerShellHud;
}
namespace gnome {
class MutterRemoteDesktop;
}

class DesktopBackends {
public:
  // `wlr` is the session's own Wayland connection, `mutter` GNOME's remote-desktop session,
  // if there are; `trials` and `optIns` are what `choice` was made with, kept for choosing
  // again; `layerShell` the HUD's connection.
  DesktopBackends(desktop::SessionInfo session, desktop::BackendChoice choice,
                  std::unique_ptr<wayland::WlrClient> wlr = nullptr,
                  std::unique_ptr<desktop::MechanismTrials> trials = nullptr, desktop::OptIns optIns = {},
                  std::unique_ptr<gnome::MutterRemoteDesktop> mutter = nullptr,
                  std::unique_ptr<wayland::LayerShellHud> layerShell = nullptr);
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

  // The hotkey's source; the compositor bindings arrive through `notifications`, which
  // outlives it.
  std::unique_ptr<desktop::HotkeySource> makeHotkeySource(ShortcutNotifications& notifications) const;
  desktop::TextInserter& inserter();
  // The clipboard guard; the X11 one (through Qt) needs a QGuiApplication.
  // Chosen on the first call from the session and the choice given at construction.
  std::shared_ptr<desktop::ClipboardGuard> clipboard();
  desktop::FrontmostWindowInfo& frontmost();
  // Whether the HUD window floats without taking the focus here: the X11 window itself,
  // the same in the XWayland helper process, or the window's pictures on hudSurface().
  bool hasHudSurface() const {
    const desktop::HudBackend hud = choice().hud;
    return hud == desktop::HudBackend::x11Window || hud == desktop::HudBackend::xwaylandHelper || hudSurface_ != nullptr;
  }
  // Where the HUD shows instead of its own window; nullptr on X11.
  desktop::HudSurface* hudSurface() const { return hudSurface_; }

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
  std::unique_ptr<wayland::LayerShellHud> layerShell_;
  std::unique_ptr<QSocketNotifier> hudNotifier_;
  desktop::HudSurface* hudSurface_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work posted to the main thread
  std::shared_ptr<desktop::ClipboardGuard> clipboard_;
  std::unique_ptr<desktop::TextInserter> inserter_;
  std::unique_ptr<desktop::FrontmostWindowInfo> frontmost_;
};

// The session's back ends, chosen on the first call from the environment, real trials and
// the opt-ins of the user's defaults; the choice is recorded in the technical log
// ("desktop.backends"). One per process, as the connections they hold are: the Wayland
// display, the portal and remote-desktop sessions the desktop grants the process once.
DesktopBackends& desktopBackends();

}  // namespace murvel
