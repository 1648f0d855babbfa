// The HUD on compositors with the wlroots layer shell (sway and the other wlroots
// compositors, KWin): an overlay-layer surface that never gets keyboard focus, on a
// Wayland connection of its own (apart from the toolkit's, which has no layer shell), fed
// finished pictures in shared-memory buffers. Not thread-safe: whoever owns it calls
// dispatch() when fd() is readable, so that buffers come back and the pointer arrives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/desktop/capabilities.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_pointer;
struct wl_surface;
struct wl_buffer;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace murvel::wayland {

class LayerShellHud : public desktop::HudSurface {
public:
  // Connects to WAYLAND_DISPLAY and learns the globals; nullptr without a compositor.
  static std::unique_ptr<LayerShellHud> connect();
  ~LayerShellHud() override;
  LayerShellHud(const LayerShellHud&) = delete;
  LayerShellHud& operator=(const LayerShellHud&) = delete;

  // The trial: a layer surface is made and the compositor configures it.
  bool tryLayerShell();

  bool show(const desktop::HudAnchor& where) override;
  bool present(const desktop::HudFrame& frame, const std::vector<desktop::SurfaceRect>& inputRegion) override;
  void hide() override;
  void setPointerSink(desktop::HudPointerSink* sink) override { sink_ = sink; }
  int fd() const override;
  void dispatch() override;

  // Whether the surface is mapped with a picture, and the size the compositor gave it.
  bool mapped() const { return layerSurface_ != nullptr && presented_; }
  int configuredWidth() const { return configuredWidth_; }
  int configuredHeight() const { return configuredHeight_; }

  // Listener entry points (C callbacks); not for callers.
  struct Buffer {
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    size_t size = 0;
    int width = 0, height = 0, stride = 0;
    bool busy = false;
  };
  void onGlobal(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void onSeatCapabilities(uint32_t capabilities);
  void onConfigure(zwlr_layer_surface_v1* layerSurface, uint32_t serial, uint32_t width, uint32_t height);
  void onClosed(zwlr_layer_surface_v1* layerSurface);
  void onPointer(wl_surface* surface, const desktop::HudPointerEvent& event);
  void onPointerLeave(wl_surface* surface);
  void onPointerMotion(double x, double y);
  void onPointerButton(uint32_t button, bool pressed);

private:
  LayerShellHud() = default;
  bool roundtrip();
  bool broken() const;
  // Makes a surface and its layer surface anchored as given, committed without a picture.
  bool makeLayerSurface(wl_surface** surface, zwlr_layer_surface_v1** layerSurface, const desktop::HudAnchor& where);
  void applyAnchor(zwlr_layer_surface_v1* layerSurface, const desktop::HudAnchor& where);
  void destroySurface();
  Buffer* freeBuffer(int width, int height, int stride);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  uint32_t compositorVersion_ = 0;

  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layerSurface_ = nullptr;
  desktop::HudAnchor anchor_;
  bool configured_ = false;
  bool closed_ = false;
  bool presented_ = false;
  int configuredWidth_ = 0, configuredHeight_ = 0;
  std::vector<std::unique_ptr<Buffer>> buffers_;

  desktop::HudPointerSink* sink_ = nullptr;
  bool pointerInside_ = false;
  double pointerX_ = 0, pointerY_ = 0;
};

}  // namespace murvel::wayland
