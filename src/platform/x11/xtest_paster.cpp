#include "platform/x11/xtest_paster.h"

#include <set>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace murvel::x11 {

std::unique_ptr<XTestPaster> XTestPaster::open() {
  auto display = X11Display::open();
  if (!display || !display->hasXTest()) return nullptr;
  std::unique_ptr<XTestPaster> paster(new XTestPaster());
  paster->display_ = std::move(display);
  return paster;
}

std::vector<KeyStroke> XTestPaster::pasteStrokes(desktop::PasteChord chord) {
  Display* d = display_->get();
  std::vector<KeyCode> chordKeys;
  for (uint32_t keysym : desktop::chordKeysyms(chord)) {
    const KeyCode code = XKeysymToKeycode(d, keysym);
    if (code == 0) return {};
    chordKeys.push_back(code);
  }
  if (chordKeys.empty()) return {};

  // Keycodes bound to Shift, Control and Mod1..Mod5 except the NumLock modifier;
  // Caps Lock is a lock, not a held modifier.
  std::set<unsigned> modifierKeys;
  if (XModifierKeymap* map = XGetModifierMapping(d)) {
    const KeyCode numLock = XKeysymToKeycode(d, XK_Num_Lock);
    for (int mod = 0; mod < 8; ++mod) {
      if (mod == LockMapIndex) continue;
      for (int k = 0; k < map->max_keypermod; ++k) {
        const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
        if (code != 0 && code != numLock) modifierKeys.insert(code);
      }
    }
    XFreeModifiermap(map);
  }
  char keys[32];
  XQueryKeymap(d, keys);
  std::vector<KeyStroke> strokes;
  for (unsigned code : modifierKeys) {
    if (keys[code / 8] & (1 << (code % 8))) strokes.push_back({code, false});
  }
  for (KeyCode code : chordKeys) strokes.push_back({code, true});
  for (auto it = chordKeys.rbegin(); it != chordKeys.rend(); ++it) strokes.push_back({*it, false});
  return strokes;
}

bool XTestPaster::post(const std::vector<KeyStroke>& strokes) {
  if (strokes.empty()) return false;
  Display* d = display_->get();
  ErrorTrap trap(d);
  bool ok = true;
  for (const auto& s : strokes) {
    ok = XTestFakeKeyEvent(d, s.keycode, s.press ? True : False, CurrentTime) != 0 && ok;
  }
  return !trap.failed() && ok;
}

}  // namespace murvel::x11
