#include "platform/desktop/paste_chord.h"

#include <gtest/gtest.h>

namespace murvel::desktop {
namespace {

TEST(PasteChord, TerminalsByTheirIdentifier) {
  struct Case {
    const char* appID;
    PasteChord chord;
  };
  const Case cases[] = {
      // X11 classes as WM_CLASS gives them, and Wayland app ids
      {"Gnome-terminal", PasteChord::ctrlShiftV},
      {"org.gnome.Terminal", PasteChord::ctrlShiftV},
      {"konsole", PasteChord::ctrlShiftV},
      {"org.kde.konsole", PasteChord::ctrlShiftV},
      {"foot", PasteChord::ctrlShiftV},
      {"footclient", PasteChord::ctrlShiftV},
      {"Alacritty", PasteChord::ctrlShiftV},
      {"kitty", PasteChord::ctrlShiftV},
      {"Xfce4-terminal", PasteChord::ctrlShiftV},
      {"com.gexperts.Tilix", PasteChord::ctrlShiftV},
      {"Terminator", PasteChord::ctrlShiftV},
      {"org.wezfurlong.wezterm", PasteChord::ctrlShiftV},
      {"com.mitchellh.ghostty", PasteChord::ctrlShiftV},
      {"XTerm", PasteChord::shiftInsert},
      {"UXTerm", PasteChord::shiftInsert},
      {"URxvt", PasteChord::shiftInsert},
      // a terminal whose paste key is not known
      {"Eterm", PasteChord::none},
      // everything else, and an unknown window
      {"Mousepad", PasteChord::ctrlV},
      {"org.gnome.TextEditor", PasteChord::ctrlV},
      {"firefox", PasteChord::ctrlV},
      {"terminal", PasteChord::ctrlV},
      {"", PasteChord::ctrlV},
  };
  for (const auto& c : cases) EXPECT_EQ(pasteChordFor(c.appID), c.chord) << c.appID;
}

}  // namespace
}  // namespace murvel::desktop
