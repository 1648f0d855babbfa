// The wlroots back ends of the capability interfaces, all on one WlrClient connection.
#pragma once

#include "platform/desktop/capabilities.h"
#include "platform/wayland/wlr_client.h"

#include <utility>

namespace murvel::wayland {

class DataControlClipboard : public desktop::ClipboardGuard {
public:
  // Reading a foreign clipboard waits for its owner; stop taking types after this long.
  static constexpr int kSnapshotBudgetMs = 1500;

  explicit DataControlClipboard(WlrClient& client) : client_(client) {}
  desktop::ClipboardSnapshot snapshot() override { return client_.clipboardSnapshot(kSnapshotBudgetMs); }
  bool setText(const std::string& text) override {
    // The plain-text types that Wayland, X11 and toolkit clients ask for.
    return client_.setClipboard({{"text/plain;charset=utf-8", text},
                                 {"text/plain", text},
                                 {"UTF8_STRING", text},
                                 {"TEXT", text},
                                 {"STRING", text}});
  }
  void restore(desktop::ClipboardSnapshot snapshot) override {
    // One item, as the Wayland clipboard holds; an empty one is not offered.
    if (snapshot.empty() || snapshot.front().empty()) return;
    client_.setClipboard(std::move(snapshot.front()));
  }
  uint64_t changeCount() const override { return client_.clipboardChangeCount(); }

private:
  WlrClient& client_;
};

class VirtualKeyboardInserter : public desktop::TextInserter {
public:
  explicit VirtualKeyboardInserter(WlrClient& client) : client_(client) {}
  bool post(desktop::PasteChord chord) override { return client_.postPaste(chord); }

private:
  WlrClient& client_;
};

class ForeignToplevelWindowInfo : public desktop::FrontmostWindowInfo {
public:
  explicit ForeignToplevelWindowInfo(WlrClient& client) : client_(client) {}
  std::optional<desktop::FrontmostWindow> frontmostWindow() override { return client_.activatedToplevel(); }

private:
  WlrClient& client_;
};

}  // namespace murvel::wayland
