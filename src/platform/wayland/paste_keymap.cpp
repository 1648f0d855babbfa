#include "platform/wayland/paste_keymap.h"

#include <cstdlib>
#include <memory>

#include <xkbcommon/xkbcommon.h>

#include "platform/desktop/paste_chord.h"

namespace murvel::wayland {

namespace {

constexpr uint32_t kChordKeys[] = {desktop::kKeysymControlL, desktop::kKeysymShiftL, desktop::kKeysymLowerV,
                                   desktop::kKeysymInsert};

// The keys at the keycodes of a PC keyboard, so that the compositor's keycode bindings
// see what they would see from a real one.
constexpr const char* kOwnKeymap = R"km(xkb_keymap {
  xkb_keycodes "murvel" {
    minimum = 8;
    maximum = 255;
    <LCTL> = 37;
    <LFSH> = 50;
    <AB04> = 55;
    <INS> = 118;
  };
  xkb_types "murvel" {
    type "ONE_LEVEL" { modifiers = none; level_name[Level1] = "Any"; };
  };
  xkb_compat "murvel" {
    interpret Shift_L { action = SetMods(modifiers = Shift); };
    interpret Control_L { action = SetMods(modifiers = Control); };
  };
  xkb_symbols "murvel" {
    key <LCTL> { [ Control_L ] };
    key <LFSH> { [ Shift_L ] };
    key <AB04> { [ v ] };
    key <INS> { [ Insert ] };
    modifier_map Control { <LCTL> };
    modifier_map Shift { <LFSH> };
  };
};
)km";

struct ContextFree {
  void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

// The chord keys of `keymap` at their first level; nothing when one is missing.
std::optional<PasteKeymap> chordKeysOf(xkb_keymap* keymap) {
  PasteKeymap result;
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= xkb_keymap_max_keycode(keymap); ++kc) {
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(keymap, kc, 0, 0, &syms);
    for (int i = 0; i < n; ++i) {
      for (uint32_t wanted : kChordKeys) {
        if (syms[i] == wanted && !result.keys.count(wanted) && kc >= 8) result.keys[wanted] = kc - 8;
      }
    }
  }
  if (result.keys.size() != std::size(kChordKeys)) return std::nullopt;
  const xkb_mod_index_t ctrl = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
  const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
  if (ctrl == XKB_MOD_INVALID || shift == XKB_MOD_INVALID) return std::nullopt;
  result.mods[desktop::kKeysymControlL] = 1u << ctrl;
  result.mods[desktop::kKeysymShiftL] = 1u << shift;
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!text) return std::nullopt;
  result.text = text;
  std::free(text);
  return result;
}

}  // namespace

std::optional<PasteKeymap> pasteKeymap(const std::string& seatKeymap) {
  std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  if (!context) return std::nullopt;
  if (!seatKeymap.empty()) {
    std::unique_ptr<xkb_keymap, KeymapFree> seat(xkb_keymap_new_from_string(
        context.get(), seatKeymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (seat) {
      if (auto keys = chordKeysOf(seat.get())) return keys;
    }
  }
  std::unique_ptr<xkb_keymap, KeymapFree> own(
      xkb_keymap_new_from_string(context.get(), kOwnKeymap, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!own) return std::nullopt;
  auto keys = chordKeysOf(own.get());
  if (keys) keys->own = true;
  return keys;
}

}  // namespace murvel::wayland
