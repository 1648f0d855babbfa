// Posts the paste keystroke (Ctrl+V, or the terminal's chord) through XTest. Modifier keys that are held (the
// user's hold-hotkey, say) are released first, since a Ctrl+V with right Alt still down
// reaches the application as Ctrl+Alt+V and pastes nothing.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop/paste_chord.h"
#include "platform/x11/synthetic_keys.h"
#include "platform/x11/x11_display.h"

namespace murvel::x11 {

class XTestPaster {
public:
  // nullptr when there is no X display or it lacks XTest.
  static std::unique_ptr<XTestPaster> open();

  // The strokes of one paste for the keyboard as it is now: releases of the held
  // modifiers, then the chord's keys down in order and up in reverse (Ctrl down, V down,
  // V up, Ctrl up). Empty when one of its keys has no keycode.
  std::vector<KeyStroke> pasteStrokes(desktop::PasteChord chord = desktop::PasteChord::ctrlV);
  // Sends the strokes one right after the other and waits until the server has them.
  // False when any could not be sent.
  bool post(const std::vector<KeyStroke>& strokes);

private:
  XTestPaster() = default;
  std::unique_ptr<X11Display> display_;
};

}  // namespace murvel::x11
