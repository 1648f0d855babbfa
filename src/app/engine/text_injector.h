// Delivers a finished text to the application with the keyboard focus: puts it on the
// clipboard and, when allowed, posts the paste keystroke (Ctrl+V through XTest, after
// releasing held modifiers). It can put the user's clipboard back afterwards if nobody
// else wrote to it meanwhile, and keeps one snapshot across the pastes of a live dictation.
//
// The previous clipboard is restored 300 ms after the paste: the target fetches the text
// from us only after the keystroke, and needs up to that long. Clipboard contents are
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

namespace murvel {

class TextInjector {
public:
  enum class Outcome { pasted, copiedOnly };

  // One clipboard item: each type with its bytes, in the clipboard's order.
  using ClipboardItem = std::vector<std::pair<std::string, std::string>>;
  using Snapshot = std::vector<ClipboardItem>;

  class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual Snapshot snapshot() = 0;
    // Clears the clipboard and puts `text` on it as plain text; false when the system
    // refused to give us the clipboard.
    virtual bool setText(const std::string& text) = 0;
    virtual void restore(const Snapshot& snapshot) = 0;
    // Counts every write to the clipboard, by anyone, this injector's own included.
    virtual uint64_t changeCount() const = 0;
  };
  class PasteKeystroke {
  public:
    virtual ~PasteKeystroke() = default;
    // True only when the keystroke was posted.
    virtual bool post() = 0;
  };
  class Focus {
  public:
    virtual ~Focus() = default;
    // Whether the paste keystroke may be posted (no AT-SPI needed for that).
    virtual bool isTrusted() = 0;
    // False when the field's role cannot be read.
    virtual bool isFocusedElementSecureField() = 0;
  };
  using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  static constexpr std::chrono::milliseconds kRestoreDelay{300};

  TextInjector(std::shared_ptr<Clipboard> clipboard, std::shared_ptr<PasteKeystroke> keystroke,
               std::shared_ptr<Focus> focus, Scheduler scheduler);

  // The injector on the system clipboard, XTest and AT-SPI; needs a QGuiApplication.
  static TextInjector& shared();

  // `copiedOnly` when auto-paste is off, no keystroke may be posted here, the focus is in a
  // password field, or no keystroke could be posted; the text then stays on the clipboard,
  // and the technical log names the reason when a wanted paste could not be posted.
  // When the text could not even be placed, nothing is pasted either (a paste would
  // insert whatever the clipboard held), and the outcome is `copiedOnly`.
  Outcome inject(const std::string& text, bool autoPaste, bool restoreClipboard);
  void beginLiveStream(bool restoreClipboard);
  void endLiveStream(bool restoreClipboard);
  bool hasSavedLiveClipboard() const { return savedLiveClipboard_.has_value(); }

private:
  void scheduleRestore(Snapshot snapshot);

  std::shared_ptr<Clipboard> clipboard_;
  std::shared_ptr<PasteKeystroke> keystroke_;
  std::shared_ptr<Focus> focus_;
  Scheduler scheduler_;
  std::optional<Snapshot> savedLiveClipboard_;
};

}  // namespace murvel
