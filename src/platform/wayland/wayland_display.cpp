#include "platform/wayland/wayland_display.h"

#include <poll.h>

#include <wayland-client.h>

namespace murvel::wayland {

wl_display* connectDisplay(const wl_registry_listener* listener, void* data, wl_registry** registry) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  *registry = wl_display_get_registry(display);
  wl_registry_add_listener(*registry, listener, data);
  return display;
}

bool displayBroken(wl_display* display) { return wl_display_get_error(display) != 0; }

bool roundtripDisplay(wl_display* display) { return !displayBroken(display) && wl_display_roundtrip(display) >= 0; }

void dispatchDisplay(wl_display* display) {
  if (displayBroken(display)) return;
  while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
  wl_display_flush(display);
  pollfd p{wl_display_get_fd(display), POLLIN, 0};
  if (::poll(&p, 1, 0) > 0) {
    wl_display_read_events(display);
  } else {
    wl_display_cancel_read(display);
  }
  wl_display_dispatch_pending(display);
  wl_display_flush(display);
}

void disconnectDisplay(wl_display* display) {
  wl_display_flush(display);
  wl_display_disconnect(display);
}

}  // namespace murvel::wayland
