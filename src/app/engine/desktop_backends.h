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

class QSocketNotifier;

namespace murvel {

namespace wayland {
class WlrClient;
class LayerShellHud;
}

class DesktopBackends {
public:
  // `wlr` is the session's own Wayland connection, if there is one; `layerShell` the HUD's.
  DesktopBackends(desktop::SessionInfo session, desktop::BackendChoice choice,
                  std::unique_ptr<wayland::WlrClient> wlr = nullptr,
                  std::unique_ptr<wayland::LayerShellHud> layerShell = nullptr);
  ~DesktopBackends();

  const desktop::SessionInfo& session() const { return session_; }
  const desktop::BackendChoice& choice() const { return choice_; }
  // The problem report's line naming the session and each back end.
  std::string technicalLine() const { return desktop::technicalLine(session_, choice_); }

  std::unique_ptr<desktop::HotkeySource> makeHotkeySource() const;
  desktop::TextInserter& inserter();
  // The clipboard guard; the X11 one (through Qt) needs a QGuiApplication.
  std::shared_ptr<desktop::ClipboardGuard> clipboard();
  desktop::FrontmostWindowInfo& frontmost();
  // Whether the HUD window floats without taking the focus here: the X11 window itself,
  // the same in the XWayland helper process, or the window's pictures on hudSurface().
  bool hasHudSurface() const {
    return choice_.hud == desktop::HudBackend::x11Window || choice_.hud == desktop::HudBackend::xwaylandHelper ||
           hudSurface_ != nullptr;
  }
  // Where the HUD shows instead of its own window; nullptr on X11.
  desktop::HudSurface* hudSurface() const { return hudSurface_; }

private:
  desktop::SessionInfo session_;
  desktop::BackendChoice choice_;
  std::unique_ptr<wayland::WlrClient> wlr_;
  std::unique_ptr<QSocketNotifier> wlrNotifier_;
  std::unique_ptr<wayland::LayerShellHud> layerShell_;
  std::unique_ptr<QSocketNotifier> hudNotifier_;
  desktop::HudSurface* hudSurface_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work posted to the main thread
  std::shared_ptr<desktop::ClipboardGuard> clipboard_;
  std::unique_ptr<desktop::TextInserter> inserter_;
  std::unique_ptr<desktop::FrontmostWindowInfo> frontmost_;
};

// The session's back ends, chosen on the first call from the environment and real trials;
// the choice is recorded in the technical log ("desktop.backends").
DesktopBackends& desktopBackends();

}  // namespace murvel
