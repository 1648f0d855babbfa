/*
 * Shows a picture in an overlay layer surface and passes the pointer events on it to sink_.
 * connect() binds the globals, show() creates the surface and waits for its first configure, and
 * present() then copies a frame into a shared-memory buffer and commits it; hide() destroys the
 * surface but keeps the buffers for the next show. The listener tables forward the compositor's
 * events to the on...() methods, which run inside dispatch() or a roundtrip. Those methods set the
 * flags the other calls rely on, such as configured_, closed_ and pointerInside_.
 */
#include "platform/wayland/layer_shell_hud.h"

#include "platform/wayland/wayland_display.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include <wayland-client.h>

// Made by wayland-scanner at build time.
#include <wlr-layer-shell-unstable-v1-client.h>

namespace murvel::wayland {

namespace {

// For listeners whose data is the HUD itself; kBuffer gets a Buffer instead and must not use this.
LayerShellHud* self(void* data) { return static_cast<LayerShellHud*>(data); }

using Pointer = desktop::HudPointerEvent;

const wl_registry_listener kRegistry = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
      self(data)->onGlobal(registry, name, interface, version);
    },
    [](void*, wl_registry*, uint32_t) {},
};

const wl_seat_listener kSeat = {
    [](void* data, wl_seat*, uint32_t caps) { self(data)->onSeatCapabilities(caps); },
    [](void*, wl_seat*, const char*) {},
};

// Entries are matched by position, so their order must follow the protocol's. They end at
// axis_discrete, the last pointer event of version 5, which is why onGlobal() binds the seat at 5
// at most: an event without a handler would abort the program.
const wl_pointer_listener kPointer = {
    [](void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
      // Coordinates arrive as 24.8 fixed point, so 2688 becomes 10.5.
      self(data)->onPointer(surface, {Pointer::Kind::enter, wl_fixed_to_double(x), wl_fixed_to_double(y), 0});
    },
    [](void* data, wl_pointer*, uint32_t, wl_surface* surface) { self(data)->onPointerLeave(surface); },
    [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
      self(data)->onPointerMotion(wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
      self(data)->onPointerButton(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
    },
    [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    // Frames, axis sources and discrete steps: nothing to do.
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
};

const zwlr_layer_surface_v1_listener kLayerSurface = {
    [](void* data, zwlr_layer_surface_v1* s, uint32_t serial, uint32_t width, uint32_t height) {
      self(data)->onConfigure(s, serial, width, height);
    },
    [](void* data, zwlr_layer_surface_v1* s) { self(data)->onClosed(s); },
};

// A release means the compositor has stopped reading the buffer, so freeBuffer() may hand it out
// again.
const wl_buffer_listener kBuffer = {
    [](void* data, wl_buffer*) { static_cast<LayerShellHud::Buffer*>(data)->busy = false; },
};

// The namespace the compositor sees, e.g. for its own rules about layer surfaces.
constexpr const char* kNamespace = "murvel-hud";

}  // namespace

std::unique_ptr<LayerShellHud> LayerShellHud::connect() {
  std::unique_ptr<LayerShellHud> h(new LayerShellHud());
  // The listeners keep this raw address; returning the unique_ptr does not move the object, so it
  // stays valid.
  h->display_ = connectDisplay(&kRegistry, h.get(), &h->registry_);
  if (!h->display_) return nullptr;
  // Globals first, then the seat's capabilities.
  if (!h->roundtrip() || !h->roundtrip()) return nullptr;
  return h;
}

LayerShellHud::~LayerShellHud() {
  // The surface goes before the buffers it shows, and the connection last, because destroying the
  // other objects still needs it.
  destroySurface();
  for (auto& b : buffers_) {
    wl_buffer_destroy(b->buffer);
    ::munmap(b->pixels, b->size);
  }
  if (pointer_) wl_pointer_destroy(pointer_);
  if (display_) disconnectDisplay(display_);
}

int LayerShellHud::fd() const { return wl_display_get_fd(display_); }
bool LayerShellHud::broken() const { return displayBroken(display_); }
bool LayerShellHud::roundtrip() { return roundtripDisplay(display_); }

void LayerShellHud::dispatch() { dispatchDisplay(display_); }

void LayerShellHud::onGlobal(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  const std::string_view i(interface);
  if (i == wl_compositor_interface.name && !compositor_) {
    // Binding above the offered version is a protocol error, hence the minimum. The result is kept
    // because present() chooses its damage request by it.
    compositorVersion_ = std::min(version, 4u);
    compositor_ = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, compositorVersion_));
  } else if (i == wl_shm_interface.name && !shm_) {
    shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (i == wl_seat_interface.name && !seat_) {
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(seat_, &kSeat, this);
  } else if (i == zwlr_layer_shell_v1_interface.name && !layerShell_) {
    layerShell_ = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 4u)));
  }
}

void LayerShellHud::onSeatCapabilities(uint32_t capabilities) {
  // The pointer only, for the HUD's own buttons; the keyboard is never asked for.
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointer, this);
  }
}

bool LayerShellHud::makeLayerSurface(wl_surface** surface, zwlr_layer_surface_v1** layerSurface,
                                     const desktop::HudAnchor& where) {
  // Fails before either pointer is written, so the caller has nothing to destroy.
  if (!compositor_ || !shm_ || !layerShell_ || broken()) return false;
  *surface = wl_compositor_create_surface(compositor_);
  *layerSurface = zwlr_layer_shell_v1_get_layer_surface(layerShell_, *surface, nullptr,
                                                        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, kNamespace);
  zwlr_layer_surface_v1_add_listener(*layerSurface, &kLayerSurface, this);
  // No keyboard focus, ever: the window the user writes in keeps it.
  zwlr_layer_surface_v1_set_keyboard_interactivity(*layerSurface,
                                                   ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  applyAnchor(*layerSurface, where);
  // Until a picture says otherwise, the pointer passes through everywhere.
  wl_region* none = wl_compositor_create_region(compositor_);
  wl_surface_set_input_region(*surface, none);
  // The surface has taken a copy of the region, so it can be destroyed at once.
  wl_region_destroy(none);
  // Committing without a buffer is what makes the compositor send the first configure.
  wl_surface_commit(*surface);
  return true;
}

void LayerShellHud::applyAnchor(zwlr_layer_surface_v1* layerSurface, const desktop::HudAnchor& where) {
  // Anchored to one edge only: the compositor centres the surface along it.
  const bool top = where.edge == desktop::HudEdge::top;
  zwlr_layer_surface_v1_set_anchor(layerSurface, top ? ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP : ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
  // The order is top, right, bottom, left: a margin of 24 at the bottom edge gives 0, 0, 24, 0.
  // Like the anchor and the size, it takes effect at the caller's next commit.
  zwlr_layer_surface_v1_set_margin(layerSurface, top ? where.margin : 0, 0, top ? 0 : where.margin, 0);
  // A size of 0 is a protocol error on an axis not anchored to both of its edges, so both values
  // are raised to at least 1.
  zwlr_layer_surface_v1_set_size(layerSurface, static_cast<uint32_t>(std::max(where.width, 1)),
                                 static_cast<uint32_t>(std::max(where.height, 1)));
}

// Probes with a 1x1 surface that gets no buffer, so nothing appears on the screen.
bool LayerShellHud::tryLayerShell() {
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layerSurface = nullptr;
  if (!makeLayerSurface(&surface, &layerSurface, {desktop::HudEdge::bottom, 0, 1, 1})) return false;
  configured_ = closed_ = false;
  const bool ok = roundtrip() && configured_ && !closed_;
  zwlr_layer_surface_v1_destroy(layerSurface);
  wl_surface_destroy(surface);
  configured_ = closed_ = false;
  // The second roundtrip comes first in the expression so that it runs even after a failed probe;
  // it delivers the destruction and shows whether the connection survived.
  return roundtrip() && ok;
}

void LayerShellHud::onConfigure(zwlr_layer_surface_v1* layerSurface, uint32_t serial, uint32_t width, uint32_t height) {
  zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
  configured_ = true;
  // The probe of tryLayerShell() also sets configured_, but its size is not recorded. show() has
  // makeLayerSurface() write straight into layerSurface_, so this comparison already holds during
  // its roundtrip.
  if (layerSurface == layerSurface_) {
    configuredWidth_ = static_cast<int>(width);
    configuredHeight_ = static_cast<int>(height);
  }
}

void LayerShellHud::onClosed(zwlr_layer_surface_v1* layerSurface) {
  closed_ = true;
  // The compositor took it away (its output went, say); the next show makes a new one.
  if (layerSurface == layerSurface_) destroySurface();
}

void LayerShellHud::destroySurface() {
  // The layer surface is the role of the wl_surface and has to go before it.
  if (layerSurface_) zwlr_layer_surface_v1_destroy(layerSurface_);
  if (surface_) wl_surface_destroy(surface_);
  layerSurface_ = nullptr;
  surface_ = nullptr;
  presented_ = false;
  // Motion and buttons are ignored from here until the pointer enters a new surface.
  pointerInside_ = false;
  configuredWidth_ = configuredHeight_ = 0;
}

bool LayerShellHud::show(const desktop::HudAnchor& where) {
  if (layerSurface_) {
    if (!(where == anchor_)) {
      anchor_ = where;
      applyAnchor(layerSurface_, where);
      // Anchor, margin and size stay pending until a commit; the picture already attached remains.
      wl_surface_commit(surface_);
    }
    return wl_display_flush(display_) >= 0 && !broken();
  }
  anchor_ = where;
  // Flags left from an earlier surface would otherwise pass for this one's configure, or for its
  // closing.
  configured_ = closed_ = false;
  if (!makeLayerSurface(&surface_, &layerSurface_, where)) return false;
  // The first picture may only follow the first configure.
  if (!roundtrip() || !configured_ || closed_) {
    destroySurface();
    return false;
  }
  return true;
}

// Reuses an idle buffer of exactly this layout, or makes a new one; null when the memory cannot be
// had. The buffer stays owned by buffers_.
LayerShellHud::Buffer* LayerShellHud::freeBuffer(int width, int height, int stride) {
  for (auto& b : buffers_) {
    if (!b->busy && b->width == width && b->height == height && b->stride == stride) return b.get();
  }
  // Buffers of another size are of no more use.
  std::erase_if(buffers_, [&](const std::unique_ptr<Buffer>& b) {
    // A busy buffer may still be read by the compositor, so it stays until a later call finds it
    // released. When the HUD grows from 300x80 to 300x120, idle 300x80 buffers go now and a busy
    // one goes later.
    if (b->busy || (b->width == width && b->height == height)) return false;
    wl_buffer_destroy(b->buffer);
    ::munmap(b->pixels, b->size);
    return true;
  });
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  const int fd = ::memfd_create("murvel-hud", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return nullptr;
  }
  void* pixels = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  // libwayland duplicates the descriptor for sending, and the mapping does not depend on it, so
  // ours can be closed right after.
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(size));
  ::close(fd);
  auto b = std::make_unique<Buffer>();
  b->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_ARGB8888);
  // The buffer keeps the pool's memory alive on the compositor's side.
  wl_shm_pool_destroy(pool);
  b->pixels = pixels;
  b->size = size;
  b->width = width;
  b->height = height;
  b->stride = stride;
  // The listener holds the Buffer's address, which survives growth of the vector because buffers_
  // stores pointers.
  wl_buffer_add_listener(b->buffer, &kBuffer, b.get());
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

bool LayerShellHud::present(const desktop::HudFrame& frame, const std::vector<desktop::SurfaceRect>& inputRegion) {
  if (!layerSurface_ || broken() || !frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
  // Take back the buffers the compositor is done with.
  dispatch();
  const int stride = frame.width * 4;
  Buffer* b = freeBuffer(frame.width, frame.height, stride);
  if (!b) return false;
  for (int row = 0; row < frame.height; ++row) {
    // Copied row by row because the frame's rows may be padded: at width 300 and a frame stride of
    // 1280, 1200 bytes are copied and 80 skipped.
    std::memcpy(static_cast<char*>(b->pixels) + static_cast<size_t>(row) * static_cast<size_t>(stride),
                static_cast<const char*>(frame.pixels) + static_cast<size_t>(row) * static_cast<size_t>(frame.stride),
                static_cast<size_t>(stride));
  }
  wl_region* region = wl_compositor_create_region(compositor_);
  // With no rectangles the region is empty and the pointer passes through the whole picture.
  for (const auto& r : inputRegion) wl_region_add(region, r.x, r.y, r.width, r.height);
  wl_surface_set_input_region(surface_, region);
  wl_region_destroy(region);
  wl_surface_attach(surface_, b->buffer, 0, 0);
  if (compositorVersion_ >= 4) {
    wl_surface_damage_buffer(surface_, 0, 0, frame.width, frame.height);
  } else {
    wl_surface_damage(surface_, 0, 0, frame.width, frame.height);
  }
  wl_surface_commit(surface_);
  // Set until the compositor's release; otherwise the next present() could draw over the picture
  // being shown.
  b->busy = true;
  presented_ = true;
  return wl_display_flush(display_) >= 0 && !broken();
}

void LayerShellHud::hide() {
  destroySurface();
  // Without the flush the destruction would sit in the client's queue and the HUD would stay
  // visible until something else sent it.
  if (display_) wl_display_flush(display_);
}

void LayerShellHud::onPointer(wl_surface* surface, const desktop::HudPointerEvent& event) {
  // libwayland passes null for a surface we have already destroyed, so a late enter ends here.
  if (!surface || surface != surface_) return;
  pointerInside_ = true;
  pointerX_ = event.x;
  pointerY_ = event.y;
  if (sink_) sink_->hudPointer(event);
}

void LayerShellHud::onPointerLeave(wl_surface* surface) {
  if (!surface || surface != surface_ || !pointerInside_) return;
  pointerInside_ = false;
  // A leave carries no position, so the last known one is reported.
  if (sink_) sink_->hudPointer({Pointer::Kind::leave, pointerX_, pointerY_, 0});
}

void LayerShellHud::onPointerMotion(double x, double y) {
  // Motion and button events do not name their surface; pointerInside_ stands in for that check.
  if (!pointerInside_) return;
  pointerX_ = x;
  pointerY_ = y;
  if (sink_) sink_->hudPointer({Pointer::Kind::motion, x, y, 0});
}

void LayerShellHud::onPointerButton(uint32_t button, bool pressed) {
  if (!pointerInside_) return;
  // Kernel button codes become 1 for left, 2 for right and 3 for middle; other buttons are
  // dropped.
  const int b = button == BTN_LEFT ? 1 : button == BTN_RIGHT ? 2 : button == BTN_MIDDLE ? 3 : 0;
  if (b == 0) return;
  if (sink_) sink_->hudPointer({pressed ? Pointer::Kind::press : Pointer::Kind::release, pointerX_, pointerY_, b});
}

}  // namespace murvel::wayland
