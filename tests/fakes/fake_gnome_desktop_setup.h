// The GNOME settings rows' desktop side with set answers, recording what was asked.
#pragma once

#include "app/services/gnome_desktop_setup.h"

namespace murvel {

class FakeGnomeDesktopSetup : public GnomeDesktopSetup {
public:
  desktop::SessionInfo sessionInfo = desktop::SessionInfo::from("wayland-0", "wayland", nullptr, "GNOME");
  GnomeShortcutState found = GnomeShortcutState::absent;
  GnomeShortcutState createAnswer = GnomeShortcutState::created;
  bool optIn = false;
  bool inUse = false;
  int finds = 0, creates = 0;

  desktop::SessionInfo session() override { return sessionInfo; }
  GnomeShortcutState findShortcut() override {
    ++finds;
    return found;
  }
  GnomeShortcutState createShortcut() override {
    ++creates;
    return createAnswer;
  }
  bool mutterOptIn() override { return optIn; }
  void setMutterOptIn(bool on) override { optIn = on; }
  bool mutterInUse() override { return inUse; }
};

}  // namespace murvel
