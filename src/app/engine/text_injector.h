// Delivers a finished text to the application with the keyboard focus: puts it on the
// clipboard and, when allowed, posts the paste keystroke (Ctrl+V through XTest, after
// releasing held modifiers; a terminal's own key in a terminal, see paste_chord.h), with a
// space in front where the field's text before the caret would run into it. It can put the
// user's clipboard back afterwards if nobody else wrote to it meanwhile, and keeps one
// snapshot across the pastes of a live dictation.
//
// The previous clipboard is restored 300 ms after the paste: the target fetches the text
// from us only after the keystroke, and needs up to that long (after the last key, where
// the inserter sends its keys on later; where those keys then fail, the text stays). Clipboard contents are
// kept in memory only and never logged. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/insertion_outcome.h"
#include "platform/desktop/capabilities.h"

namespace murvel {

class TextInjector {
public:
  using Outcome = InsertionOutcome;

  // The session's clipboard guard and text inserter (platform/desktop/capabilities.h).
  using ClipboardItem = desktop::ClipboardItem;
  using Snapshot = desktop::ClipboardSnapshot;
  using Clipboard = desktop::ClipboardGuard;
  using PasteKeystroke = desktop::TextInserter;
  class Focus {
  public:
    virtual ~Focus() = default;
    // Whether the paste keystroke may be posted (no AT-SPI needed for that).
    virtual bool isTrusted() = 0;
    // False when the field's role cannot be read.
    virtual bool isFocusedElementSecureField() = 0;
    // The identifier of the application with the focus; empty when unknown.
    virtual std::string frontmostAppID() { return {}; }
    // The end of the text before the caret of the focused field; nothing when unknown.
    virtual std::optional<std::string> textBeforeCaret() { return std::nullopt; }
  };
  using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  static constexpr std::chrono::milliseconds kRestoreDelay{300};

  TextInjector(std::shared_ptr<Clipboard> clipboard, std::shared_ptr<PasteKeystroke> keystroke,
               std::shared_ptr<Focus> focus, Scheduler scheduler);

  // An injector on the session's clipboard, its inserter (XTest on X11) and AT-SPI;
  // needs a QGuiApplication. The output services own one.
  static std::unique_ptr<TextInjector> forDesktop();

  // `copiedOnly` when auto-paste is off, no keystroke may be posted here, the focus is in a
  // password field, the application is a terminal whose paste key is not known (or whose
  // PRIMARY selection could not be set), or no keystroke could be posted; the text then stays on the clipboard,
  // and the technical log names the reason when a wanted paste could not be posted.
  // When the text could not even be placed, nothing is pasted either (a paste would
  // insert whatever the clipboard held), and the outcome is `notPlaced`. An inserter that
  // writes the text into the field itself leaves the clipboard alone when it succeeds, and
  // puts the text there when it cannot.
  Outcome inject(const std::string& text, bool autoPaste, bool restoreClipboard);
  void beginLiveStream(bool restoreClipboard);
  void endLiveStream(bool restoreClipboard);
  bool hasSavedLiveClipboard() const { return savedLiveClipboard_.has_value(); }

private:
  // For an inserter that writes the text into the field itself (AT-SPI).
  Outcome insertDirectly(const std::string& text, bool autoPaste);
  // " " where the field's text before the caret and `text` would run together.
  std::string separatorBefore(const std::string& text);
  void scheduleRestore(Snapshot snapshot);
  static void restoreLater(Scheduler scheduler, std::shared_ptr<Clipboard> clipboard,
                           std::weak_ptr<PasteKeystroke> keystroke, uint64_t count, uint64_t failures,
                           Snapshot snapshot);

  std::shared_ptr<Clipboard> clipboard_;
  std::shared_ptr<PasteKeystroke> keystroke_;
  std::shared_ptr<Focus> focus_;
  Scheduler scheduler_;
  std::optional<Snapshot> savedLiveClipboard_;
};

}  // namespace murvel
