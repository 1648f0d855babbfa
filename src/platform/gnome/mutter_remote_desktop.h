// GNOME's own remote-desktop interface (org.gnome.Mutter.RemoteDesktop on the session bus),
// which lets an unsandboxed program send keys and own the clipboard without the portal's
// consent dialog. It is internal to GNOME and may change with an update, and GNOME shows
// its remote-control indicator while a session runs, so it is used only when the user
// opted in. One session for the life of the process: the paste chord goes out as keysyms,
// the clipboard is offered and read through the session.
//
// Signals are taken only from the unique bus name that owned the interface when the
// session was created; calls go to that name too. Not thread-safe: whoever owns it calls
// dispatch() when fd() is readable, so that the clipboard we hold is served (each reader
// through its own non-blocking transfer, desktop/clipboard_transfers.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/capabilities.h"
#include "platform/desktop/clipboard_transfers.h"

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace murvel::gnome {

class MutterRemoteDesktop {
public:
  static constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";

  // A started session with its clipboard enabled, on the user's session bus; nothing when
  // Mutter does not offer the interface or refuses the session.
  static std::unique_ptr<MutterRemoteDesktop> start();
  // The same on a given bus address (tests).
  static std::unique_ptr<MutterRemoteDesktop> start(const std::string& busAddress);
  ~MutterRemoteDesktop();
  MutterRemoteDesktop(const MutterRemoteDesktop&) = delete;
  MutterRemoteDesktop& operator=(const MutterRemoteDesktop&) = delete;

  int fd() const;
  // Handles what has arrived (clipboard requests, owner changes); never blocks for long.
  void dispatch();
  // False once Mutter closed the session or left the bus.
  bool alive() const { return alive_; }
  // The session's object path.
  const std::string& sessionPath() const { return session_; }

  // The chord as keysyms into the window with the keyboard focus; true when Mutter took it.
  bool postPaste(desktop::PasteChord chord = desktop::PasteChord::ctrlV);
  // One key going down or up, as an X keysym.
  bool sendKeysym(uint32_t sym, bool pressed);

  // The clipboard as it is now, each type read within `budget` overall.
  desktop::ClipboardSnapshot clipboardSnapshot(std::chrono::milliseconds budget);
  // Offers `item` as the clipboard; false when Mutter refused.
  bool setClipboard(desktop::ClipboardItem item);
  // Counts every new clipboard owner, our own offers included.
  uint64_t clipboardChangeCount();
  // Readers of our clipboard still being served.
  size_t clipboardTransfers() const { return transfers_ ? transfers_->pending() : 0; }

  struct Private;

private:
  MutterRemoteDesktop() = default;
  bool open(sd_bus* bus);
  bool call(const char* member, sd_bus_message** reply, const char* types = "", ...);
  void onSignal(sd_bus_message* m);
  void serve(const std::string& mimeType, uint32_t serial);
  void drainQueue();

  sd_bus* bus_ = nullptr;
  sd_bus_slot* signals_ = nullptr;
  sd_bus_slot* ownerWatch_ = nullptr;
  std::string owner_;    // the interface's unique name when the session was made
  std::string session_;  // the session's object path
  bool alive_ = false;

  // The clipboard: what we offer (while we own it), the types the current foreign owner
  // has, and requests for our data waiting to be served outside the bus callbacks.
  // What we offer is shared with the transfers under way, which may outlive the offer.
  std::shared_ptr<const desktop::ClipboardItem> offered_;
  std::vector<std::string> foreignTypes_;
  std::vector<std::pair<std::string, uint32_t>> requests_;
  std::unique_ptr<desktop::ClipboardTransfers> transfers_;
  uint64_t changes_ = 0;
  bool inProcess_ = false;

  friend struct Private;
};

// The capability interfaces on one session.
class MutterClipboard : public desktop::ClipboardGuard {
public:
  static constexpr std::chrono::milliseconds kSnapshotBudget{1500};
  explicit MutterClipboard(MutterRemoteDesktop& session) : session_(session) {}
  desktop::ClipboardSnapshot snapshot() override { return session_.clipboardSnapshot(kSnapshotBudget); }
  bool setText(const std::string& text) override;
  void restore(desktop::ClipboardSnapshot snapshot) override;
  uint64_t changeCount() const override { return session_.clipboardChangeCount(); }

private:
  MutterRemoteDesktop& session_;
};

class MutterPasteInserter : public desktop::TextInserter {
public:
  explicit MutterPasteInserter(MutterRemoteDesktop& session) : session_(session) {}
  bool post(desktop::PasteChord chord) override { return session_.postPaste(chord); }

private:
  MutterRemoteDesktop& session_;
};

}  // namespace murvel::gnome
