// One interface per desktop capability that differs between X11 and the Wayland desktops:
// the hotkey source, the text inserter (the paste keystroke), the clipboard guard, the
// frontmost-window info and the HUD surface. Each session gets one implementation of each,
// picked by chooseBackends (backend_choice.h); the rules above them (the hotkey's decision
// table, the injector's copied-only fallback and clipboard restore) stay the same for all.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/paste_chord.h"

namespace murvel::desktop {

// The keys a hotkey source watches for: right Alt, right Ctrl, right Super (each held or
// tapped) and Ctrl+Alt+Space (a toggle).
enum class HotkeyKey { rightAlt, rightCtrl, rightSuper, ctrlAltSpace };

// A key press that is not the hotkey's own key.
struct KeyDown {
  bool isEscape = false;
  bool isSpace = false;
  bool ctrlAndAltOnly = false;  // Ctrl and Alt held, no Shift and no Super
};

// Where a hotkey source delivers; times are on the source's own monotonic scale.
class HotkeySink {
public:
  virtual ~HotkeySink() = default;
  // The hotkey's key went down (press) or up, once per press: repeats never arrive here.
  virtual void hotkeyChanged(bool press, std::chrono::milliseconds time) = 0;
  virtual void keyDown(const KeyDown& key, std::chrono::milliseconds time) = 0;
};

class HotkeySource {
public:
  virtual ~HotkeySource() = default;
  // Starts watching for `key`; the reason when it cannot work here.
  virtual std::optional<std::string> start(HotkeyKey key, HotkeySink& sink) = 0;
  virtual void stop() = 0;
  // A socket that is readable when events wait, or -1 when events are pushed in.
  virtual int fd() const { return -1; }
  // Reads what has arrived and hands it to the sink; never blocks.
  virtual void dispatch() {}
};

// Posts the paste keystroke into the window with the keyboard focus, or, where no keystroke
// can be sent, writes the text into the focused field itself.
class TextInserter {
public:
  virtual ~TextInserter() = default;
  // Posts `chord` (never `none`); true only when the keystroke was posted.
  virtual bool post(PasteChord chord) = 0;
  // Whether this inserter writes the text itself (insert) instead of pasting the clipboard.
  virtual bool insertsText() const { return false; }
  // Whether keys posted are still on their way (an inserter that sends them on later, one
  // at a time): the clipboard must hold the text until they have arrived.
  virtual bool keysPending() const { return false; }
  // Counts the posts such an inserter could not complete after it had taken them.
  virtual uint64_t keyFailures() const { return 0; }
  // Writes `text` at the caret of the focused field; true only when it arrived there.
  virtual bool insert(const std::string& text) {
    (void)text;
    return false;
  }
};

// One clipboard item: each type with its bytes, in the clipboard's order.
using ClipboardItem = std::vector<std::pair<std::string, std::string>>;
using ClipboardSnapshot = std::vector<ClipboardItem>;

// Whether a snapshot holds anything to put back: one whose items have no type is none, as
// putting it back would only wipe the clipboard.
inline bool holdsData(const ClipboardSnapshot& snapshot) {
  for (const auto& item : snapshot) {
    if (!item.empty()) return true;
  }
  return false;
}

// Sets the clipboard from the background and puts the user's clipboard back.
class ClipboardGuard {
public:
  virtual ~ClipboardGuard() = default;
  virtual ClipboardSnapshot snapshot() = 0;
  // Clears the clipboard and puts `text` on it as plain text; false when the system
  // refused to give us the clipboard.
  virtual bool setText(const std::string& text) = 0;
  // Puts `snapshot` back (taken over, not copied); one without data is not put back.
  virtual void restore(ClipboardSnapshot snapshot) = 0;
  // Also puts `text` into the PRIMARY selection, which Shift+Insert pastes; false where
  // the desktop gives a background program none.
  virtual bool setPrimaryText(const std::string& text) {
    (void)text;
    return false;
  }
  // Counts every write to the clipboard, by anyone, our own included.
  virtual uint64_t changeCount() const = 0;
};

// The window that has the user's attention.
struct FrontmostWindow {
  std::string appID;  // the application's identifier (X11: the WM_CLASS class as given)
  std::optional<std::string> title;
  std::optional<int> pid;
};

class FrontmostWindowInfo {
public:
  virtual ~FrontmostWindowInfo() = default;
  virtual std::optional<FrontmostWindow> frontmostWindow() = 0;
};

// A rectangle in the desktop's logical pixels.
struct SurfaceRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where the HUD floats: centred along one edge of the output, `margin` pixels from it.
enum class HudEdge { top, bottom };
struct HudAnchor {
  HudEdge edge = HudEdge::bottom;
  int margin = 0;
  int width = 0;
  int height = 0;
  bool operator==(const HudAnchor&) const = default;
};

// One picture of the HUD: premultiplied ARGB, 32 bits a pixel in the machine's byte order.
struct HudFrame {
  const void* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next
};

// The pointer over the HUD, in the surface's own coordinates; button 1 is the left one.
struct HudPointerEvent {
  enum class Kind { enter, leave, motion, press, release };
  Kind kind = Kind::motion;
  double x = 0;
  double y = 0;
  int button = 0;
};

class HudPointerSink {
public:
  virtual ~HudPointerSink() = default;
  virtual void hudPointer(const HudPointerEvent& event) = 0;
};

// The HUD's surface: floats above every window and never takes the keyboard focus.
class HudSurface {
public:
  virtual ~HudSurface() = default;
  // Maps the surface where given (or moves it there); false when the compositor refused it.
  virtual bool show(const HudAnchor& where) = 0;
  // Shows `frame`; the pointer reaches the HUD only inside `inputRegion` and passes
  // through to the windows below everywhere else.
  virtual bool present(const HudFrame& frame, const std::vector<SurfaceRect>& inputRegion) = 0;
  virtual void hide() = 0;
  virtual void setPointerSink(HudPointerSink* sink) = 0;
  // A socket that is readable when events wait, or -1; dispatch() reads them, never blocking.
  virtual int fd() const { return -1; }
  virtual void dispatch() {}
};

}  // namespace murvel::desktop
