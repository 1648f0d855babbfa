// The key that pastes in the focused application. Most take Ctrl+V; terminal emulators
// keep Ctrl+V for the program inside (bash's quoted insert prints the next key
// literally), so they paste with Ctrl+Shift+V, and xterm and its kin paste the PRIMARY
// selection with Shift+Insert. Applications are known by their identifier: the X11
// WM_CLASS class or the Wayland app id, compared without case.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace murvel::desktop {

enum class PasteChord {
  ctrlV,
  ctrlShiftV,
  shiftInsert,  // pastes PRIMARY, which must hold the text as well
  none,         // a terminal whose paste key is not known: the user pastes
};

PasteChord pasteChordFor(std::string_view appID);

// The chord's keysyms in the order they go down (modifiers first); they come up in reverse.
std::vector<uint32_t> chordKeysyms(PasteChord chord);

// Keysyms the chords use (X11 keysym values).
inline constexpr uint32_t kKeysymControlL = 0xffe3;
inline constexpr uint32_t kKeysymShiftL = 0xffe1;
inline constexpr uint32_t kKeysymInsert = 0xff63;
inline constexpr uint32_t kKeysymLowerV = 0x0076;

}  // namespace murvel::desktop
