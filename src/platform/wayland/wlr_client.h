// The wlroots back ends on a Wayland connection of our own, apart from the toolkit's:
// data control for the clipboard (set and read from the background; the staged ext
// protocol or the older wlroots one, whichever trial worked last), a virtual keyboard
// for the paste keystroke, and the foreign-toplevel list for the frontmost window. KWin
// offers data control as well. Not thread-safe: one connection, one thread; whoever owns
// it calls dispatch() when fd() is readable, so that the clipboard is served (each reader
// through its own non-blocking transfer, desktop/clipboard_transfers.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/capabilities.h"
#include "platform/desktop/clipboard_transfers.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;
struct wl_proxy;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace murvel::wayland {

// The requests of one data-control protocol (wlr_client.cpp); both have the same shape.
struct DataControlApi;

class WlrClient {
public:
  // Connects to WAYLAND_DISPLAY and learns the globals; nullptr without a compositor.
  static std::unique_ptr<WlrClient> connect();
  ~WlrClient();
  WlrClient(const WlrClient&) = delete;
  WlrClient& operator=(const WlrClient&) = delete;

  int fd() const;
  // Handles what has arrived; never blocks.
  void dispatch();
  // Waits until the compositor has handled every request sent; false once the connection broke.
  bool roundtrip();
  bool broken() const;

  // The trials: each makes its protocol object and waits for the compositor's answer.
  bool tryExtDataControl();
  bool tryDataControl();  // the wlroots protocol
  bool tryVirtualKeyboard();
  bool tryForeignToplevel();

  // Clipboard (data control).
  desktop::ClipboardSnapshot clipboardSnapshot(int budgetMs);
  bool setClipboard(desktop::ClipboardItem item);
  uint64_t clipboardChangeCount();
  // Readers of our clipboard still being served.
  size_t clipboardTransfers() const { return transfers_ ? transfers_->pending() : 0; }

  // The paste chord on the virtual keyboard, with the seat's keymap where it has the
  // chord's keys, else our own (paste_keymap.h).
  bool postPaste(desktop::PasteChord chord);

  // The seat keyboard's key repeat (per second, and the delay in ms) as the compositor last
  // told it; nothing before it has.
  std::optional<std::pair<int, int>> keyRepeat() const { return keyRepeat_; }

  // The activated toplevel.
  std::optional<desktop::FrontmostWindow> activatedToplevel();

  // Listener entry points (C callbacks); not for callers.
  struct Offer {
    wl_proxy* offer = nullptr;
    std::vector<std::string> types;
  };
  struct Source {
    wl_proxy* source = nullptr;
    // Shared with the transfers under way, which may outlive the source.
    std::shared_ptr<const desktop::ClipboardItem> item;
  };
  struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string title, appID, pendingTitle, pendingAppID;
    bool activated = false, pendingActivated = false;
  };
  void onGlobal(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void onSeatCapabilities(uint32_t capabilities);
  void onKeymap(uint32_t format, int fd, uint32_t size);
  void onRepeatInfo(int rate, int delay) { keyRepeat_ = std::make_pair(rate, delay); }
  void onDataOffer(wl_proxy* offer);
  void onOfferType(wl_proxy* offer, const char* type);
  void onSelection(wl_proxy* offer);
  void onPrimarySelection(wl_proxy* offer);
  void onDeviceFinished();
  void onSend(wl_proxy* source, const char* type, int fd);
  void onCancelled(wl_proxy* source);
  void onToplevel(zwlr_foreign_toplevel_handle_v1* handle);
  Toplevel* toplevel(zwlr_foreign_toplevel_handle_v1* handle);
  void onToplevelClosed(zwlr_foreign_toplevel_handle_v1* handle);
  void onToplevelManagerFinished() { toplevelFinished_ = true; }

private:
  WlrClient() = default;
  void forgetOffer(wl_proxy* offer);
  bool tryDataControl(const DataControlApi& api, wl_proxy* manager);
  void dropDataDevice();
  bool prepareKeyboard();

  wl_display* display_ = nullptr;
  std::unique_ptr<desktop::ClipboardTransfers> transfers_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_proxy* extDataControl_ = nullptr;
  wl_proxy* wlrDataControl_ = nullptr;
  const DataControlApi* api_ = nullptr;  // the protocol of device_
  wl_proxy* dataControl_ = nullptr;       // its manager
  wl_proxy* device_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
  zwp_virtual_keyboard_v1* virtualKeyboard_ = nullptr;
  zwlr_foreign_toplevel_manager_v1* toplevelManager_ = nullptr;

  std::string seatKeymap_;
  std::optional<std::pair<int, int>> keyRepeat_;
  std::map<uint32_t, uint32_t> chordKeys_;  // keysym -> evdev keycode on our keyboard
  std::map<uint32_t, uint32_t> chordMods_;  // modifier keysym -> its mask

  bool deviceFinished_ = false;
  bool toplevelFinished_ = false;
  std::vector<Offer> offers_;
  wl_proxy* selection_ = nullptr;
  std::vector<std::unique_ptr<Source>> sources_;
  wl_proxy* ownSelection_ = nullptr;  // our source while it holds the selection
  int ownSelectionsPending_ = 0;  // selection events still to come for our own sets
  uint64_t changeCount_ = 0;
  std::vector<Toplevel> toplevels_;
};

}  // namespace murvel::wayland
