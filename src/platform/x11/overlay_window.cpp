#include "platform/x11/overlay_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace murvel::x11 {

bool markAsOverlayWindow(Display* display, unsigned long window) {
  if (!display || !window) return false;
  // All workspaces.
  const long allDesktops = 0xFFFFFFFF;
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&allDesktops), 1);

  // Added to the states already there (the toolkit keeps its own, such as "above").
  const Atom stateAtom = XInternAtom(display, "_NET_WM_STATE", False);
  std::vector<Atom> states;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, stateAtom, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (type == XA_ATOM && format == 32) {
      const Atom* existing = reinterpret_cast<const Atom*>(data);
      states.assign(existing, existing + count);
    }
    XFree(data);
  }
  for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    const Atom a = XInternAtom(display, name, False);
    bool present = false;
    for (Atom s : states) present = present || s == a;
    if (!present) states.push_back(a);
  }
  XChangeProperty(display, window, stateAtom, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
  XFlush(display);
  return true;
}

}  // namespace murvel::x11
