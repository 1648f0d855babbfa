#include "platform/wayland/paste_keymap.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/desktop/paste_chord.h"

namespace murvel::wayland {
namespace {

// A keymap as wtype uploads it: only the keys it types, at keycodes of its own.
constexpr const char* kWtypeKeymap = R"km(xkb_keymap {
xkb_keycodes "(unnamed)" {
  minimum = 8;
  maximum = 11;
  <K1> = 9;
  <K2> = 10;
};
xkb_types "(unnamed)" {include "complete"};
xkb_compat "(unnamed)" {include "complete"};
xkb_symbols "(unnamed)" {
  key<K1>{[a]};
  key<K2>{[b]};
};
};
)km";

// A seat keymap with every chord key, "v" where a Dvorak layout has it.
constexpr const char* kSeatKeymap = R"km(xkb_keymap {
xkb_keycodes "seat" { minimum = 8; maximum = 255; <LCTL> = 37; <LFSH> = 50; <AB10> = 61; <INS> = 118; <AB04> = 55; };
xkb_types "seat" { type "ONE_LEVEL" { modifiers = none; level_name[Level1] = "Any"; }; };
xkb_compat "seat" { interpret Any + AnyOf(all) { action = SetMods(modifiers = modMapMods, clearLocks); }; };
xkb_symbols "seat" {
  key <LCTL> {[ Control_L ]}; key <LFSH> {[ Shift_L ]}; key <AB10> {[ v ]}; key <INS> {[ Insert ]}; key <AB04> {[ k ]};
  modifier_map Control { <LCTL> }; modifier_map Shift { <LFSH> };
};
};
)km";

TEST(PasteKeymap, SeatKeymapWithoutTheChordKeysGivesOurOwn) {
  for (const std::string& seat : {std::string(kWtypeKeymap), std::string(), std::string("no keymap")}) {
    const auto keymap = pasteKeymap(seat);
    ASSERT_TRUE(keymap) << seat;
    EXPECT_TRUE(keymap->own) << seat;
    // PC keycodes (evdev numbers)
    EXPECT_EQ(keymap->keys.at(desktop::kKeysymControlL), 29u);
    EXPECT_EQ(keymap->keys.at(desktop::kKeysymShiftL), 42u);
    EXPECT_EQ(keymap->keys.at(desktop::kKeysymLowerV), 47u);
    EXPECT_EQ(keymap->keys.at(desktop::kKeysymInsert), 110u);
    EXPECT_NE(keymap->mods.at(desktop::kKeysymControlL), 0u);
    EXPECT_NE(keymap->mods.at(desktop::kKeysymShiftL), keymap->mods.at(desktop::kKeysymControlL));
    // What goes to the compositor compiles again on its own.
    const auto again = pasteKeymap(keymap->text);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->own);
    EXPECT_EQ(again->keys, keymap->keys);
  }
}

TEST(PasteKeymap, SeatKeymapWithTheChordKeysIsKept) {
  const auto keymap = pasteKeymap(kSeatKeymap);
  ASSERT_TRUE(keymap);
  EXPECT_FALSE(keymap->own) << "the focused client keeps its layout";
  EXPECT_EQ(keymap->keys.at(desktop::kKeysymLowerV), 61u - 8u) << "looked up, not assumed";
  EXPECT_EQ(keymap->keys.at(desktop::kKeysymControlL), 29u);
}

}  // namespace
}  // namespace murvel::wayland
