// The trials of a session kept over several choices: a choice made again (an opt-in
// changed) runs no trial a second time, since some open a desktop session or ask the user.
// The keyboard devices are the exception: they come and go, and the user may have been
// given access since, so the evdev trial runs each time it is asked.
#pragma once

#include <memory>
#include <optional>

#include "platform/desktop/backend_choice.h"

namespace murvel::desktop {

class RememberedTrials : public MechanismTrials {
public:
  explicit RememberedTrials(std::unique_ptr<MechanismTrials> trials) : t_(std::move(trials)) {}

  bool x11Input() override { return once(x11Input_, &MechanismTrials::x11Input); }
  bool globalShortcutsPortal() override { return once(shortcuts_, &MechanismTrials::globalShortcutsPortal); }
  bool evdev() override { return t_->evdev(); }
  bool remoteDesktopPortal() override { return once(remoteDesktop_, &MechanismTrials::remoteDesktopPortal); }
  bool mutterRemoteDesktop() override { return once(mutter_, &MechanismTrials::mutterRemoteDesktop); }
  bool virtualKeyboard() override { return once(keyboard_, &MechanismTrials::virtualKeyboard); }
  bool atspi() override { return once(atspi_, &MechanismTrials::atspi); }
  bool extDataControl() override { return once(extData_, &MechanismTrials::extDataControl); }
  bool wlrDataControl() override { return once(wlrData_, &MechanismTrials::wlrDataControl); }
  bool kwinScript() override { return once(kwin_, &MechanismTrials::kwinScript); }
  bool foreignToplevel() override { return once(toplevel_, &MechanismTrials::foreignToplevel); }
  bool layerShell() override { return once(layer_, &MechanismTrials::layerShell); }
  bool xwayland() override { return once(xwayland_, &MechanismTrials::xwayland); }

private:
  bool once(std::optional<bool>& memo, bool (MechanismTrials::*trial)()) {
    if (!memo) memo = ((*t_).*trial)();
    return *memo;
  }
  std::unique_ptr<MechanismTrials> t_;
  std::optional<bool> x11Input_, shortcuts_, remoteDesktop_, mutter_, keyboard_, atspi_, extData_, wlrData_, kwin_,
      toplevel_, layer_, xwayland_;
};

}  // namespace murvel::desktop
