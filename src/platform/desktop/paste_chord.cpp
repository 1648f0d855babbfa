#include "platform/desktop/paste_chord.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace murvel::desktop {

namespace {

// X11 classes (as WM_CLASS gives them, compared lower-case) and Wayland app ids.
constexpr std::array<std::pair<std::string_view, PasteChord>, 44> kChords{{
    // Ctrl+Shift+V: the VTE terminals, Qt's, the GPU ones
    {"gnome-terminal", PasteChord::ctrlShiftV},
    {"gnome-terminal-server", PasteChord::ctrlShiftV},
    {"org.gnome.terminal", PasteChord::ctrlShiftV},
    {"org.gnome.console", PasteChord::ctrlShiftV},
    {"kgx", PasteChord::ctrlShiftV},
    {"org.gnome.ptyxis", PasteChord::ctrlShiftV},
    {"konsole", PasteChord::ctrlShiftV},
    {"org.kde.konsole", PasteChord::ctrlShiftV},
    {"yakuake", PasteChord::ctrlShiftV},
    {"org.kde.yakuake", PasteChord::ctrlShiftV},
    {"foot", PasteChord::ctrlShiftV},
    {"footclient", PasteChord::ctrlShiftV},
    {"alacritty", PasteChord::ctrlShiftV},
    {"kitty", PasteChord::ctrlShiftV},
    {"xfce4-terminal", PasteChord::ctrlShiftV},
    {"tilix", PasteChord::ctrlShiftV},
    {"com.gexperts.tilix", PasteChord::ctrlShiftV},
    {"terminator", PasteChord::ctrlShiftV},
    {"wezterm", PasteChord::ctrlShiftV},
    {"org.wezfurlong.wezterm", PasteChord::ctrlShiftV},
    {"com.mitchellh.ghostty", PasteChord::ctrlShiftV},
    {"ghostty", PasteChord::ctrlShiftV},
    {"mate-terminal", PasteChord::ctrlShiftV},
    {"lxterminal", PasteChord::ctrlShiftV},
    {"qterminal", PasteChord::ctrlShiftV},
    {"terminology", PasteChord::ctrlShiftV},
    {"sakura", PasteChord::ctrlShiftV},
    {"guake", PasteChord::ctrlShiftV},
    {"tilda", PasteChord::ctrlShiftV},
    {"deepin-terminal", PasteChord::ctrlShiftV},
    {"io.elementary.terminal", PasteChord::ctrlShiftV},
    {"com.raggesilver.blackbox", PasteChord::ctrlShiftV},
    {"cool-retro-term", PasteChord::ctrlShiftV},
    {"dev.warp.warp", PasteChord::ctrlShiftV},
    {"st", PasteChord::ctrlShiftV},
    {"st-256color", PasteChord::ctrlShiftV},
    // Shift+Insert with PRIMARY: xterm has no clipboard key by default
    {"xterm", PasteChord::shiftInsert},
    {"uxterm", PasteChord::shiftInsert},
    {"urxvt", PasteChord::shiftInsert},
    {"rxvt", PasteChord::shiftInsert},
    // terminals whose paste key is not known: copied only
    {"eterm", PasteChord::none},
    {"mlterm", PasteChord::none},
    {"zutty", PasteChord::none},
    {"aterm", PasteChord::none},
}};

}  // namespace

PasteChord pasteChordFor(std::string_view appID) {
  std::string id(appID);
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [name, chord] : kChords) {
    if (name == id) return chord;
  }
  return PasteChord::ctrlV;
}

std::vector<uint32_t> chordKeysyms(PasteChord chord) {
  switch (chord) {
    case PasteChord::ctrlV: return {kKeysymControlL, kKeysymLowerV};
    case PasteChord::ctrlShiftV: return {kKeysymControlL, kKeysymShiftL, kKeysymLowerV};
    case PasteChord::shiftInsert: return {kKeysymShiftL, kKeysymInsert};
    case PasteChord::none: return {};
  }
  return {};
}

}  // namespace murvel::desktop
