// The connection handling every Wayland client of ours shares: connecting with a registry
// whose globals the owner binds, round trips, and reading events without blocking.
#pragma once

struct wl_display;
struct wl_registry;
struct wl_registry_listener;

namespace murvel::wayland {

// Connects to the compositor of WAYLAND_DISPLAY and hands the globals its registry
// announces to `listener` with `data`; null when no compositor answers.
wl_display* connectDisplay(const wl_registry_listener* listener, void* data, wl_registry** registry);
// Whether the connection has failed for good.
bool displayBroken(wl_display* display);
// Waits until the compositor has handled every request sent so far; false once broken.
bool roundtripDisplay(wl_display* display);
// Handles the events that have arrived, without waiting for more.
void dispatchDisplay(wl_display* display);
// Sends what is still queued, then closes the connection.
void disconnectDisplay(wl_display* display);

}  // namespace murvel::wayland
