#include "platform/x11/raw_key_monitor.h"

#include <cstring>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace murvel::x11 {

std::unique_ptr<RawKeyMonitor> RawKeyMonitor::open() {
  auto display = X11Display::open();
  if (!display || !display->hasXInput2()) return nullptr;
  std::unique_ptr<RawKeyMonitor> monitor(new RawKeyMonitor());
  Display* d = display->get();
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask;
  mask.deviceid = XIAllMasterDevices;
  mask.mask_len = sizeof(bits);
  mask.mask = bits;
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  // Hierarchy changes are reported only for XIAllDevices.
  unsigned char hbits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(hbits, XI_HierarchyChanged);
  XIEventMask hmask{XIAllDevices, sizeof(hbits), hbits};
  XISelectEvents(d, DefaultRootWindow(d), &hmask, 1);
  XFlush(d);
  monitor->display_ = std::move(display);
  monitor->refreshXTestDevices();
  return monitor;
}

void RawKeyMonitor::refreshXTestDevices() {
  xtestDevices_.clear();
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display_->get(), XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST")) {
      xtestDevices_.insert(devices[i].deviceid);
    }
  }
  if (devices) XIFreeDeviceInfo(devices);
}

std::vector<RawKeyEvent> RawKeyMonitor::readPending() {
  std::vector<RawKeyEvent> out;
  Display* d = display_->get();
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != display_->xiOpcode()) continue;
    if (!XGetEventData(d, cookie)) continue;
    if (cookie->evtype == XI_HierarchyChanged) {
      refreshXTestDevices();
    } else if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      RawKeyEvent e;
      e.keycode = static_cast<unsigned>(raw->detail);
      e.keysym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(raw->detail), 0, 0);
      e.press = cookie->evtype == XI_RawKeyPress;
      e.repeat = (raw->flags & XIKeyRepeat) != 0;
      e.fromXTest = xtestDevices_.count(raw->sourceid) > 0;
      e.serverTime = raw->time;
      out.push_back(e);
    }
    XFreeEventData(d, cookie);
  }
  return out;
}

std::vector<unsigned> RawKeyMonitor::keycodesFor(unsigned long keysym) const {
  std::vector<unsigned> codes;
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(display_->get(), &minCode, &maxCode);
  for (int k = minCode; k <= maxCode; ++k) {
    if (XkbKeycodeToKeysym(display_->get(), static_cast<KeyCode>(k), 0, 0) == keysym) codes.push_back(k);
  }
  return codes;
}

}  // namespace murvel::x11
