#include "platform/x11/active_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace murvel::x11 {

namespace {

// One property as bytes, or nothing.
std::optional<std::string> property(Display* d, Window w, Atom name, Atom type, int* format = nullptr,
                                    unsigned long* items = nullptr) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, name, 0, 1 << 16, False, type, &actualType, &actualFormat, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  if (!data || actualType == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Format 32 items are longs in Xlib's client memory.
  const size_t unit = actualFormat == 32 ? sizeof(long) : static_cast<size_t>(actualFormat / 8);
  std::string bytes(reinterpret_cast<char*>(data), count * unit);
  XFree(data);
  if (format) *format = actualFormat;
  if (items) *items = count;
  return bytes;
}

std::optional<unsigned long> cardinal(Display* d, Window w, Atom name, Atom type) {
  unsigned long items = 0;
  auto bytes = property(d, w, name, type, nullptr, &items);
  if (!bytes || items < 1 || bytes->size() < sizeof(long)) return std::nullopt;
  return *reinterpret_cast<const unsigned long*>(bytes->data());
}

}  // namespace

std::unique_ptr<ActiveWindowReader> ActiveWindowReader::open() {
  auto display = X11Display::open();
  if (!display) return nullptr;
  std::unique_ptr<ActiveWindowReader> reader(new ActiveWindowReader());
  reader->display_ = std::move(display);
  return reader;
}

unsigned long ActiveWindowReader::activeWindowId() {
  Display* d = display_->get();
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  if (auto w = cardinal(d, DefaultRootWindow(d), active, XA_WINDOW); w && *w != 0) return *w;
  // No window manager: take the focus and walk up to the top-level window with a class.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot) return 0;
  Window w = focus;
  for (int depth = 0; depth < 32 && w != 0; ++depth) {
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  return focus;
}

std::optional<WindowInfo> ActiveWindowReader::describe(unsigned long window) {
  Display* d = display_->get();
  WindowInfo info;
  info.window = window;
  XClassHint hint{};
  if (XGetClassHint(d, window, &hint)) {
    if (hint.res_name) info.wmInstance = hint.res_name;
    if (hint.res_class) info.wmClass = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (auto name = property(d, window, XInternAtom(d, "_NET_WM_NAME", False), utf8)) {
    info.title = *name;
  } else {
    XTextProperty text{};
    if (XGetWMName(d, window, &text) && text.value) {
      char** list = nullptr;
      int count = 0;
      if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && count > 0 && list) {
        info.title = list[0];
      }
      if (list) XFreeStringList(list);
      XFree(text.value);
    }
  }
  if (auto pid = cardinal(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL)) {
    info.pid = static_cast<int>(*pid);
  }
  return info;
}

std::optional<WindowInfo> ActiveWindowReader::activeWindow() {
  ErrorTrap trap(display_->get());
  const unsigned long w = activeWindowId();
  if (w == 0) return std::nullopt;
  auto info = describe(w);
  if (trap.failed()) return std::nullopt;  // the window went away while it was read
  return info;
}

}  // namespace murvel::x11
