// Mechanism trials with set answers, recording which were tried, in order.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/desktop/backend_choice.h"

namespace murvel::desktop {

class FakeMechanismTrials : public MechanismTrials {
public:
  // The names of the mechanisms whose trial works: "x11Input", "portalShortcuts", "evdev",
  // "remoteDesktop", "mutter", "virtualKeyboard", "atspi", "extDataControl",
  // "wlrDataControl", "kwinScript", "foreignToplevel", "layerShell", "xwayland".
  explicit FakeMechanismTrials(std::set<std::string> working) : working_(std::move(working)) {}

  bool x11Input() override { return trial("x11Input"); }
  bool globalShortcutsPortal() override { return trial("portalShortcuts"); }
  bool evdev() override { return trial("evdev"); }
  bool remoteDesktopPortal() override { return trial("remoteDesktop"); }
  bool mutterRemoteDesktop() override { return trial("mutter"); }
  bool virtualKeyboard() override { return trial("virtualKeyboard"); }
  bool atspi() override { return trial("atspi"); }
  bool extDataControl() override { return trial("extDataControl"); }
  bool wlrDataControl() override { return trial("wlrDataControl"); }
  bool kwinScript() override { return trial("kwinScript"); }
  bool foreignToplevel() override { return trial("foreignToplevel"); }
  bool layerShell() override { return trial("layerShell"); }
  bool xwayland() override { return trial("xwayland"); }

  const std::vector<std::string>& tried() const { return tried_; }

private:
  bool trial(const std::string& name) {
    tried_.push_back(name);
    return working_.count(name) > 0;
  }
  std::set<std::string> working_;
  std::vector<std::string> tried_;
};

}  // namespace murvel::desktop
