#include "app/engine/text_injector.h"

#include "base/characters.h"
#include "base/text.h"
#include "core/log.h"
#include "kit/core/link/insertion_formatter.h"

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
  // Automatic pasting off and a password field are the user's choices: nothing to log.
  const char* reason = nullptr;
  bool paste = autoPaste;
  desktop::PasteChord chord = desktop::PasteChord::ctrlV;
  if (paste && !focus_->isTrusted()) {
    reason = "keystrokes_unavailable";
    paste = false;
  } else if (paste && focus_->isFocusedElementSecureField()) {
    paste = false;
  } else if (paste) {
    chord = desktop::pasteChordFor(focus_->frontmostAppID());
    if (chord == desktop::PasteChord::none) {
      reason = "no_paste_key";
      paste = false;
    }
  }
  // A text only copied is pasted by the user wherever they like: no space for a caret.
  const std::string placed = paste ? separatorBefore(text) + text : text;
  if (!clipboard_->setText(placed)) {
    logEvent("paste.not_posted", {{"reason", "clipboard_refused"}});
    return Outcome::notPlaced;
  }
  if (!paste) {
    if (reason) logEvent("paste.not_posted", {{"reason", reason}});
    // The HUD names the application's own paste key; xterm's pastes PRIMARY.
    if (chord == desktop::PasteChord::ctrlV &&
        desktop::pasteChordFor(focus_->frontmostAppID()) == desktop::PasteChord::shiftInsert)
      clipboard_->setPrimaryText(placed);
    return Outcome::copiedOnly;
  }
  // Nothing is restored when no keystroke went out: the text stays for the user to paste.
  if (chord == desktop::PasteChord::shiftInsert && !clipboard_->setPrimaryText(placed)) {
    logEvent("paste.not_posted", {{"reason", "primary_refused"}});
    return Outcome::copiedOnly;
  }
  if (!keystroke_->post(chord)) {
    logEvent("paste.not_posted", {{"reason", "keystroke_failed"}});
    return Outcome::copiedOnly;
  }
  if (restoreClipboard && desktop::holdsData(snapshot)) scheduleRestore(std::move(snapshot));
  return Outcome::pasted;
}

std::string TextInjector::separatorBefore(const std::string& text) {
  // Consecutive dictations into one field would run together; a text that brings its own
  // white space needs none, and where the field cannot be read nothing is added.
  const auto chars = text::graphemes(text);
  if (chars.empty() || text::isWhiteSpaceOrLineBreak(chars.front().first)) return {};
  const std::optional<std::string> before = focus_->textBeforeCaret();
  if (!before) return {};
  return quorvin::InsertionFormatter::leadingSeparator(text, *before);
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
      if (keystroke_->insert(separatorBefore(text) + text)) return Outcome::pasted;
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
  restoreLater(scheduler_, clipboard_, keystroke_, clipboard_->changeCount(), keystroke_->keyFailures(),
               std::move(snapshot));
}

void TextInjector::restoreLater(Scheduler scheduler, std::shared_ptr<Clipboard> clipboard,
                                std::weak_ptr<PasteKeystroke> keystroke, uint64_t count, uint64_t failures,
                                Snapshot snapshot) {
  Scheduler again = scheduler;
  scheduler(kRestoreDelay,
            [again = std::move(again), clipboard = std::move(clipboard), keystroke = std::move(keystroke), count,
             failures, snapshot = std::move(snapshot)]() mutable {
              if (clipboard->changeCount() != count) return;
              if (auto k = keystroke.lock()) {
                // Keys still on their way would paste the old clipboard: the delay starts again.
                if (k->keysPending()) {
                  restoreLater(std::move(again), std::move(clipboard), std::move(keystroke), count, failures,
                               std::move(snapshot));
                  return;
                }
                // Keys that never arrived pasted nothing: the text stays for the user to paste.
                if (k->keyFailures() != failures) {
                  logEvent("paste.not_posted", {{"reason", "keystroke_failed"}});
                  return;
                }
              }
              clipboard->restore(std::move(snapshot));
            });
}

}  // namespace murvel
