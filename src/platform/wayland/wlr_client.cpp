#include "platform/wayland/wlr_client.h"

#include "platform/desktop/clipboard_reading.h"
#include "platform/wayland/paste_keymap.h"
#include "platform/wayland/wayland_display.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <wayland-client.h>

// Made by wayland-scanner at build time, from the protocol files beside this one.
#include <ext-data-control-v1-client.h>
#include <virtual-keyboard-unstable-v1-client.h>
#include <wlr-data-control-unstable-v1-client.h>
#include <wlr-foreign-toplevel-management-unstable-v1-client.h>

namespace murvel::wayland {

namespace {

WlrClient* self(void* data) { return static_cast<WlrClient*>(data); }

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

const wl_keyboard_listener kKeyboard = {
    [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
      self(data)->onKeymap(format, fd, size);
    },
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void* data, wl_keyboard*, int32_t rate, int32_t delay) { self(data)->onRepeatInfo(rate, delay); },
};

template <class T>
wl_proxy* proxy(T* object) {
  return reinterpret_cast<wl_proxy*>(object);
}

}  // namespace

struct DataControlApi {
  wl_proxy* (*getDevice)(wl_proxy* manager, wl_seat* seat, WlrClient* client);
  wl_proxy* (*createSource)(wl_proxy* manager, WlrClient* client);
  void (*destroyManager)(wl_proxy* manager);
  void (*destroyDevice)(wl_proxy* device);
  void (*setSelection)(wl_proxy* device, wl_proxy* source);
  void (*offer)(wl_proxy* source, const char* type);
  void (*destroySource)(wl_proxy* source);
  void (*receive)(wl_proxy* offer, const char* type, int fd);
  void (*destroyOffer)(wl_proxy* offer);
};

namespace {

// The two data-control protocols differ only in their names: one set of listeners and
// requests for each, made from the prefix of its generated names.
#define MURVEL_DATA_CONTROL(NAME, P)                                                                                  \
  const P##_offer_v1_listener NAME##Offer = {                                                                        \
      [](void* data, P##_offer_v1* offer, const char* type) { self(data)->onOfferType(proxy(offer), type); },       \
  };                                                                                                                  \
  const P##_device_v1_listener NAME##Device = {                                                                      \
      [](void* data, P##_device_v1*, P##_offer_v1* offer) {                                                          \
        P##_offer_v1_add_listener(offer, &NAME##Offer, data);                                                        \
        self(data)->onDataOffer(proxy(offer));                                                                       \
      },                                                                                                              \
      [](void* data, P##_device_v1*, P##_offer_v1* offer) { self(data)->onSelection(proxy(offer)); },               \
      [](void* data, P##_device_v1*) { self(data)->onDeviceFinished(); },                                            \
      [](void* data, P##_device_v1*, P##_offer_v1* offer) { self(data)->onPrimarySelection(proxy(offer)); },        \
  };                                                                                                                  \
  const P##_source_v1_listener NAME##Source = {                                                                      \
      [](void* data, P##_source_v1* source, const char* type, int32_t fd) {                                          \
        self(data)->onSend(proxy(source), type, fd);                                                                 \
      },                                                                                                              \
      [](void* data, P##_source_v1* source) { self(data)->onCancelled(proxy(source)); },                            \
  };                                                                                                                  \
  const DataControlApi NAME = {                                                                                      \
      [](wl_proxy* m, wl_seat* seat, WlrClient* client) {                                                           \
        auto* device = P##_manager_v1_get_data_device(reinterpret_cast<P##_manager_v1*>(m), seat);                   \
        P##_device_v1_add_listener(device, &NAME##Device, client);                                                   \
        return proxy(device);                                                                                        \
      },                                                                                                              \
      [](wl_proxy* m, WlrClient* client) {                                                                           \
        auto* source = P##_manager_v1_create_data_source(reinterpret_cast<P##_manager_v1*>(m));                      \
        P##_source_v1_add_listener(source, &NAME##Source, client);                                                   \
        return proxy(source);                                                                                        \
      },                                                                                                              \
      [](wl_proxy* m) { P##_manager_v1_destroy(reinterpret_cast<P##_manager_v1*>(m)); },                             \
      [](wl_proxy* d) { P##_device_v1_destroy(reinterpret_cast<P##_device_v1*>(d)); },                               \
      [](wl_proxy* d, wl_proxy* source) {                                                                            \
        P##_device_v1_set_selection(reinterpret_cast<P##_device_v1*>(d), reinterpret_cast<P##_source_v1*>(source));  \
      },                                                                                                              \
      [](wl_proxy* source, const char* type) { P##_source_v1_offer(reinterpret_cast<P##_source_v1*>(source), type); }, \
      [](wl_proxy* source) { P##_source_v1_destroy(reinterpret_cast<P##_source_v1*>(source)); },                     \
      [](wl_proxy* offer, const char* type, int fd) {                                                                \
        P##_offer_v1_receive(reinterpret_cast<P##_offer_v1*>(offer), type, fd);                                      \
      },                                                                                                              \
      [](wl_proxy* offer) { P##_offer_v1_destroy(reinterpret_cast<P##_offer_v1*>(offer)); },                        \
  };

MURVEL_DATA_CONTROL(kExtDataControl, ext_data_control)
MURVEL_DATA_CONTROL(kWlrDataControl, zwlr_data_control)
#undef MURVEL_DATA_CONTROL

const zwlr_foreign_toplevel_handle_v1_listener kToplevel = {
    [](void* data, zwlr_foreign_toplevel_handle_v1* h, const char* title) {
      if (auto* t = self(data)->toplevel(h)) t->pendingTitle = title ? title : "";
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1* h, const char* appID) {
      if (auto* t = self(data)->toplevel(h)) t->pendingAppID = appID ? appID : "";
    },
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void* data, zwlr_foreign_toplevel_handle_v1* h, wl_array* states) {
      auto* t = self(data)->toplevel(h);
      if (!t) return;
      t->pendingActivated = false;
      const auto* s = static_cast<const uint32_t*>(states->data);
      for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
        if (s[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->pendingActivated = true;
      }
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1* h) {
      if (auto* t = self(data)->toplevel(h)) {
        t->title = t->pendingTitle;
        t->appID = t->pendingAppID;
        t->activated = t->pendingActivated;
      }
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1* h) { self(data)->onToplevelClosed(h); },
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

const zwlr_foreign_toplevel_manager_v1_listener kToplevelManager = {
    [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* h) {
      self(data)->onToplevel(h);
    },
    [](void* data, zwlr_foreign_toplevel_manager_v1*) { self(data)->onToplevelManagerFinished(); },
};

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint32_t nowMs() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

std::unique_ptr<WlrClient> WlrClient::connect() {
  std::unique_ptr<WlrClient> c(new WlrClient());
  c->display_ = connectDisplay(&kRegistry, c.get(), &c->registry_);
  if (!c->display_) return nullptr;
  c->transfers_ = std::make_unique<desktop::ClipboardTransfers>(wl_display_get_fd(c->display_));
  // Globals first, then the seat's capabilities and the keyboard's keymap.
  if (!c->roundtrip() || !c->roundtrip() || !c->roundtrip()) return nullptr;
  return c;
}

WlrClient::~WlrClient() {
  for (auto& t : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
  if (toplevelManager_) zwlr_foreign_toplevel_manager_v1_stop(toplevelManager_);
  dropDataDevice();
  if (extDataControl_) kExtDataControl.destroyManager(extDataControl_);
  if (wlrDataControl_) kWlrDataControl.destroyManager(wlrDataControl_);
  if (virtualKeyboard_) zwp_virtual_keyboard_v1_destroy(virtualKeyboard_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (display_) disconnectDisplay(display_);
}

int WlrClient::fd() const { return transfers_->fd(); }
bool WlrClient::broken() const { return displayBroken(display_); }

bool WlrClient::roundtrip() { return roundtripDisplay(display_); }

void WlrClient::dispatch() {
  dispatchDisplay(display_);
  transfers_->serve();
}

void WlrClient::onGlobal(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  const std::string_view i(interface);
  if (i == wl_seat_interface.name && !seat_) {
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(seat_, &kSeat, this);
  } else if (i == ext_data_control_manager_v1_interface.name && !extDataControl_) {
    extDataControl_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &ext_data_control_manager_v1_interface, 1));
  } else if (i == zwlr_data_control_manager_v1_interface.name && !wlrDataControl_) {
    wlrDataControl_ = static_cast<wl_proxy*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
  } else if (i == zwp_virtual_keyboard_manager_v1_interface.name) {
    keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (i == zwlr_foreign_toplevel_manager_v1_interface.name) {
    toplevelManager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
    zwlr_foreign_toplevel_manager_v1_add_listener(toplevelManager_, &kToplevelManager, this);
  }
}

void WlrClient::onSeatCapabilities(uint32_t capabilities) {
  // Only to learn the keymap in use; the keys themselves are never looked at.
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboard, this);
  }
}

void WlrClient::onKeymap(uint32_t format, int fd, uint32_t size) {
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      seatKeymap_.assign(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
      ::munmap(map, size);
    }
  }
  ::close(fd);
}

// Clipboard ----------------------------------------------------------------------------

bool WlrClient::tryExtDataControl() { return tryDataControl(kExtDataControl, extDataControl_); }
bool WlrClient::tryDataControl() { return tryDataControl(kWlrDataControl, wlrDataControl_); }

bool WlrClient::tryDataControl(const DataControlApi& api, wl_proxy* manager) {
  if (!manager || !seat_) return false;
  if (api_ != &api) {
    // The clipboard is served through one protocol: the one whose trial ran last.
    dropDataDevice();
    api_ = &api;
    dataControl_ = manager;
    deviceFinished_ = false;
    device_ = api.getDevice(manager, seat_, this);
  }
  return roundtrip() && !deviceFinished_;
}

void WlrClient::dropDataDevice() {
  if (!api_) return;
  for (auto& o : offers_) api_->destroyOffer(o.offer);
  offers_.clear();
  for (auto& s : sources_) api_->destroySource(s->source);
  sources_.clear();
  if (device_) api_->destroyDevice(device_);
  device_ = nullptr;
  selection_ = nullptr;
  ownSelection_ = nullptr;
  ownSelectionsPending_ = 0;
  api_ = nullptr;
  dataControl_ = nullptr;
}

void WlrClient::onDataOffer(wl_proxy* offer) { offers_.push_back({offer, {}}); }

void WlrClient::onOfferType(wl_proxy* offer, const char* type) {
  for (auto& o : offers_) {
    if (o.offer == offer && type) o.types.emplace_back(type);
  }
}

void WlrClient::forgetOffer(wl_proxy* offer) {
  if (!offer) return;
  auto it = std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.offer == offer; });
  if (it == offers_.end()) return;
  api_->destroyOffer(offer);
  offers_.erase(it);
}

void WlrClient::onSelection(wl_proxy* offer) {
  if (selection_ != offer) forgetOffer(selection_);
  selection_ = offer;
  // The selection events of our own sets are not someone else's writes.
  if (ownSelectionsPending_ > 0) {
    --ownSelectionsPending_;
  } else {
    ++changeCount_;
  }
}

void WlrClient::onPrimarySelection(wl_proxy* offer) {
  if (offer != selection_) forgetOffer(offer);
}

void WlrClient::onDeviceFinished() { deviceFinished_ = true; }

void WlrClient::onSend(wl_proxy* source, const char* type, int fd) {
  for (const auto& s : sources_) {
    if (s->source != source || !type) continue;
    for (const auto& entry : *s->item) {
      if (entry.first == type) {
        // The bytes stay with the item, which the transfer keeps alive.
        transfers_->start(fd, std::shared_ptr<const std::string>(s->item, &entry.second));
        return;
      }
    }
  }
  ::close(fd);
}

void WlrClient::onCancelled(wl_proxy* source) {
  if (ownSelection_ == source) ownSelection_ = nullptr;
  auto it = std::find_if(sources_.begin(), sources_.end(), [&](const auto& s) { return s->source == source; });
  if (it != sources_.end()) sources_.erase(it);
  api_->destroySource(source);
}

desktop::ClipboardSnapshot WlrClient::clipboardSnapshot(int budgetMs) {
  if (!device_ || !roundtrip()) return {};
  // Our own selection is read from memory: asking the compositor would wait for ourselves.
  if (ownSelection_) {
    for (const auto& s : sources_) {
      if (s->source != ownSelection_) continue;
      if (s->item->empty()) return {};
      return {*s->item};
    }
  }
  auto it = std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.offer == selection_; });
  if (!selection_ || it == offers_.end() || it->types.empty()) return {};
  desktop::SnapshotReader reader(std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs));
  for (const auto& type : desktop::textTypesFirst(it->types)) {
    reader.take(type, [&] {
      int pipe[2];
      if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
      api_->receive(selection_, type.c_str(), pipe[1]);
      ::close(pipe[1]);
      wl_display_flush(display_);
      return pipe[0];
    });
  }
  return reader.finish();
}

bool WlrClient::setClipboard(desktop::ClipboardItem item) {
  if (!device_ || deviceFinished_ || broken()) return false;
  auto source = std::make_unique<Source>();
  source->source = api_->createSource(dataControl_, this);
  for (const auto& entry : item) api_->offer(source->source, entry.first.c_str());
  source->item = std::make_shared<const desktop::ClipboardItem>(std::move(item));
  api_->setSelection(device_, source->source);
  ownSelection_ = source->source;
  ++ownSelectionsPending_;
  ++changeCount_;
  sources_.push_back(std::move(source));
  return roundtrip() && ownSelection_ != nullptr;
}

uint64_t WlrClient::clipboardChangeCount() {
  roundtrip();
  return changeCount_;
}

// Paste -------------------------------------------------------------------------------

bool WlrClient::tryVirtualKeyboard() { return keyboardManager_ && seat_ && prepareKeyboard() && roundtrip(); }

bool WlrClient::prepareKeyboard() {
  if (virtualKeyboard_) return true;
  if (!keyboardManager_ || !seat_) return false;
  // Asked again at each paste until it works: the seat's keymap may have changed.
  const std::optional<PasteKeymap> keymap = pasteKeymap(seatKeymap_);
  if (!keymap) return false;
  const size_t size = keymap->text.size() + 1;
  const int fd = ::memfd_create("murvel-keymap", MFD_CLOEXEC);
  if (fd < 0) return false;
  const bool written = writeAll(fd, std::string(keymap->text.c_str(), size));
  if (written) {
    virtualKeyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager_, seat_);
    zwp_virtual_keyboard_v1_keymap(virtualKeyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    chordKeys_ = keymap->keys;
    chordMods_ = keymap->mods;
  }
  ::close(fd);
  return written;
}

bool WlrClient::postPaste(desktop::PasteChord chord) {
  const std::vector<uint32_t> keys = desktop::chordKeysyms(chord);
  if (keys.empty() || !prepareKeyboard() || broken()) return false;
  const uint32_t t = nowMs();
  // Only the modifiers requests change this keyboard's modifier state; nothing the user
  // holds on another keyboard is part of it.
  uint32_t mods = 0;
  zwp_virtual_keyboard_v1_modifiers(virtualKeyboard_, 0, 0, 0, 0);
  for (uint32_t sym : keys) {
    zwp_virtual_keyboard_v1_key(virtualKeyboard_, t, chordKeys_.at(sym), WL_KEYBOARD_KEY_STATE_PRESSED);
    if (auto m = chordMods_.find(sym); m != chordMods_.end()) {
      mods |= m->second;
      zwp_virtual_keyboard_v1_modifiers(virtualKeyboard_, mods, 0, 0, 0);
    }
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    zwp_virtual_keyboard_v1_key(virtualKeyboard_, t, chordKeys_.at(*it), WL_KEYBOARD_KEY_STATE_RELEASED);
  }
  zwp_virtual_keyboard_v1_modifiers(virtualKeyboard_, 0, 0, 0, 0);
  return wl_display_flush(display_) >= 0 && !broken();
}

// Frontmost window ----------------------------------------------------------------------

bool WlrClient::tryForeignToplevel() { return toplevelManager_ && roundtrip() && !toplevelFinished_; }

void WlrClient::onToplevel(zwlr_foreign_toplevel_handle_v1* handle) {
  Toplevel t;
  t.handle = handle;
  toplevels_.push_back(t);
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevel, this);
}

WlrClient::Toplevel* WlrClient::toplevel(zwlr_foreign_toplevel_handle_v1* handle) {
  for (auto& t : toplevels_) {
    if (t.handle == handle) return &t;
  }
  return nullptr;
}

void WlrClient::onToplevelClosed(zwlr_foreign_toplevel_handle_v1* handle) {
  auto it = std::find_if(toplevels_.begin(), toplevels_.end(), [&](const Toplevel& t) { return t.handle == handle; });
  if (it != toplevels_.end()) toplevels_.erase(it);
  zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

std::optional<desktop::FrontmostWindow> WlrClient::activatedToplevel() {
  if (!toplevelManager_ || !roundtrip()) return std::nullopt;
  for (const auto& t : toplevels_) {
    if (!t.activated) continue;
    desktop::FrontmostWindow w;
    w.appID = t.appID;
    if (!t.title.empty()) w.title = t.title;
    return w;
  }
  return std::nullopt;
}

}  // namespace murvel::wayland
