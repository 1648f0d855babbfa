// The keymap of our virtual keyboard and the keys of the paste chords in it. The seat's
// keymap is taken when it has every key a chord needs, so that the focused client keeps
// its layout; otherwise (another virtual keyboard, wtype say, made the seat's keymap one
// of a few keys) a small keymap of our own with exactly those keys. The compositor hands
// whichever keymap we upload to the focused client, and the user's own again with their
// next key. Pure (xkbcommon only).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace murvel::wayland {

struct PasteKeymap {
  std::string text;                   // the whole keymap, without includes
  bool own = false;                   // ours, not the seat's
  std::map<uint32_t, uint32_t> keys;  // keysym -> evdev keycode, for every chord key
  std::map<uint32_t, uint32_t> mods;  // modifier keysym -> its modifier mask
};

// From the seat's keymap text (empty when the seat has sent none); nothing only when
// xkbcommon cannot compile even our own keymap.
std::optional<PasteKeymap> pasteKeymap(const std::string& seatKeymap);

}  // namespace murvel::wayland
