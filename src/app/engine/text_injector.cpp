#include "app/engine/text_injector.h"

#include "core/log.h"

namespace murvel {

TextInjector::TextInjector(std::shared_ptr<Clipboard> clipboard, std::shared_ptr<PasteKeystroke> keystroke,
                           std::shared_ptr<Focus> focus, Scheduler scheduler)
    : clipboard_(std::move(clipboard)),
      keystroke_(std::move(keystroke)),
      focus_(std::move(focus)),
      scheduler_(std::move(scheduler)) {}

TextInjector::Outcome TextInjector::inject(const std::string& text, bool autoPaste, bool restoreClipboard) {
  if (keystroke_->insertsText()) return insertDirectly(text, autoPaste);
  Snapshot snapshot = restoreClipboard ? clipboard_->snapshot() : Snapshot{};
  // The HUD says only "copied"; the technical log says why a wanted paste did not happen.
  if (!clipboard_->setText(text)) {
    logEvent("paste.not_posted", {{"reason", "clipboard_refused"}});
    return Outcome::notPlaced;
  }
  if (!autoPaste) return Outcome::copiedOnly;
  if (!focus_->isTrusted()) {
    logEvent("paste.not_posted", {{"reason", "keystrokes_unavailable"}});
    return Outcome::copiedOnly;
  }
  if (focus_->isFocusedElementSecureField()) return Outcome::copiedOnly;
  // Nothing is restored when no keystroke went out: the text stays for the user to paste.
  if (!keystroke_->post()) {
    logEvent("paste.not_posted", {{"reason", "keystroke_failed"}});
    return Outcome::copiedOnly;
  }
  if (restoreClipboard && desktop::holdsData(snapshot)) scheduleRestore(std::move(snapshot));
  return Outcome::pasted;
}

TextInjector::Outcome TextInjector::insertDirectly(const std::string& text, bool autoPaste) {
  // The field gets the text without the clipboard, which stays the user's; whatever keeps
  // it out of the field leaves it on the clipboard instead, as a paste would.
  // Automatic pasting off and a password field are the user's choices: nothing to log.
  const char* reason = nullptr;
  if (autoPaste) {
    if (!focus_->isTrusted()) {
      reason = "keystrokes_unavailable";
    } else if (!focus_->isFocusedElementSecureField()) {
      if (keystroke_->insert(text)) return Outcome::pasted;
      reason = "insertion_failed";
    }
  }
  if (!clipboard_->setText(text)) {
    logEvent("paste.not_posted", {{"reason", "clipboard_refused"}});
    return Outcome::notPlaced;
  }
  if (reason) logEvent("paste.not_posted", {{"reason", reason}});
  return Outcome::copiedOnly;
}

void TextInjector::beginLiveStream(bool restoreClipboard) {
  savedLiveClipboard_ = restoreClipboard ? std::optional<Snapshot>(clipboard_->snapshot()) : std::nullopt;
}

void TextInjector::endLiveStream(bool restoreClipboard) {
  std::optional<Snapshot> saved = std::move(savedLiveClipboard_);
  savedLiveClipboard_.reset();
  if (restoreClipboard && saved && desktop::holdsData(*saved)) scheduleRestore(std::move(*saved));
}

void TextInjector::scheduleRestore(Snapshot snapshot) {
  const uint64_t count = clipboard_->changeCount();
  std::shared_ptr<Clipboard> clipboard = clipboard_;
  scheduler_(kRestoreDelay, [clipboard, count, snapshot = std::move(snapshot)]() mutable {
    if (clipboard->changeCount() == count) clipboard->restore(std::move(snapshot));
  });
}

}  // namespace murvel
