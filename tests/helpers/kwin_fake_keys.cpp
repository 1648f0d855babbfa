// Presses keys on KWin through its fake-input protocol, for the KDE system tests (KWin
// grants it to any client when KWIN_WAYLAND_NO_PERMISSION_CHECKS is set).
//   kwin_fake_keys +29 +56 +57 -57 -56 -29 w300
// "+N" presses and "-N" releases the key of evdev code N; "wN" waits N milliseconds.
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* gFake = nullptr;

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    gFake = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "kwin_fake_keys: no Wayland display\n");
    return 2;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (!gFake) {
    std::fprintf(stderr, "kwin_fake_keys: the compositor offers no fake input (version 4)\n");
    return 3;
  }
  org_kde_kwin_fake_input_authenticate(gFake, "Murvel tests", "keys for the system tests");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.size() < 2) continue;
    const uint32_t n = static_cast<uint32_t>(std::strtoul(a.c_str() + 1, nullptr, 10));
    if (a[0] == 'w') {
      wl_display_roundtrip(display);
      std::this_thread::sleep_for(std::chrono::milliseconds(n));
    } else {
      org_kde_kwin_fake_input_keyboard_key(gFake, n, a[0] == '+' ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
      wl_display_roundtrip(display);
    }
  }
  const bool ok = wl_display_roundtrip(display) >= 0;
  wl_display_disconnect(display);
  return ok ? 0 : 1;
}
