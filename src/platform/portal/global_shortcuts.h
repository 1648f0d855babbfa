// The hotkey through the desktop's GlobalShortcuts portal (KDE Plasma from 5.27, GNOME from
// 48): the shortcut is registered in a session of a fixed handle token, so that the
// desktop keeps the user's own binding of it from one run to the next; Activated is the
// press and Deactivated the release. Some desktops repeat Activated while the key is held
// (key repeat), so only the first Activated after a Deactivated counts. The portal's
// timestamps are not used (Plasma 5.27 sends 0): the times are our own monotonic clock's.
// The trigger description the portal hands back is never shown: it arrives garbled from
// some desktops. Another key pressed during the hold (AltGr+Q for "@") ends the shortcut
// there on KDE, while the key is still down: the hold ends at that key, and one that short
// takes the quick-release path. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/capabilities.h"
#include "platform/portal/portal_bus.h"

namespace murvel::portal {

using Clock = std::function<std::chrono::milliseconds()>;
Clock monotonicClock();

// Turns the portal's Activated and Deactivated signals into one press and one release. A
// toggle combination (Ctrl+Alt+Space) reaches the sink as its key-down; its release means
// nothing.
class ShortcutSignalFilter {
public:
  ShortcutSignalFilter(desktop::HotkeyKey key, desktop::HotkeySink& sink, Clock now);
  void activated();
  void deactivated();
  // The session ended: a press in flight ends with it.
  void closed();

private:
  desktop::HotkeyKey key_;
  desktop::HotkeySink& sink_;
  Clock now_;
  bool down_ = false;
};

// The shortcuts registered for `key`: their own ids per key, so that the binding the user
// gave one choice stays with that choice. Right Alt has two: on layouts where it is AltGr
// (German among them) the key is ISO_Level3_Shift, and an Alt_R trigger never fires.
std::vector<ShortcutSpec> shortcutsFor(desktop::HotkeyKey key);
// Whether the shortcuts still need BindShortcuts after CreateSession: Plasma 5.27 takes
// them with CreateSession and names them in its results (its BindShortcuts only opens the
// system settings); newer portals take them only through BindShortcuts.
bool needsBind(const Results& created, const std::string& shortcutID);

class GlobalShortcutsSource : public desktop::HotkeySource {
public:
  // The fixed token of our session: the desktop keeps the bindings under it.
  static constexpr const char* kSessionToken = "murvel";

  // A session created and closed again: the portal front end exports the interface even
  // where no back end serves it, so only a created session shows that it works.
  static bool trial();

  explicit GlobalShortcutsSource(Clock now = monotonicClock());
  ~GlobalShortcutsSource() override;
  std::optional<std::string> start(desktop::HotkeyKey key, desktop::HotkeySink& sink) override;
  void stop() override;
  int fd() const override;
  void dispatch() override;

private:
  Clock now_;
  std::unique_ptr<PortalBus> bus_;
  std::string session_;
  std::unique_ptr<ShortcutSignalFilter> filter_;
  std::vector<PortalBus::Subscription> subscriptions_;
};

}  // namespace murvel::portal
