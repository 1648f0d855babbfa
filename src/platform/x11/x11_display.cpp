#include "platform/x11/x11_display.h"

#include <atomic>

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace murvel::x11 {

namespace {

std::atomic<bool> g_trapped{false};

int trapHandler(Display*, XErrorEvent*) {
  g_trapped = true;
  return 0;
}

}  // namespace

std::unique_ptr<X11Display> X11Display::open() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  std::unique_ptr<X11Display> display(new X11Display());
  display->display_ = d;
  int event = 0, error = 0, opcode = 0;
  if (XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) {
    int major = 2, minor = 2;
    if (XIQueryVersion(d, &major, &minor) == Success) display->xiOpcode_ = opcode;
  }
  int major = 0, minor = 0;
  display->hasXTest_ = XTestQueryExtension(d, &event, &error, &major, &minor) != 0;
  return display;
}

X11Display::~X11Display() {
  if (display_) XCloseDisplay(display_);
}

unsigned long X11Display::selectionOwner(const char* selection) const {
  return XGetSelectionOwner(display_, XInternAtom(display_, selection, False));
}

bool X11Display::selectionOwnerResponds(const char* selection, std::chrono::milliseconds timeout) const {
  Display* d = display_;
  const Atom sel = XInternAtom(d, selection, False);
  if (XGetSelectionOwner(d, sel) == None) return false;
  const Atom targets = XInternAtom(d, "TARGETS", False);
  const Atom property = XInternAtom(d, "_MURVEL_SELECTION_PROBE", False);
  const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(d, sel, targets, property, window, CurrentTime);
  XFlush(d);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool answered = false;
  while (!answered) {
    XEvent event;
    if (XCheckTypedWindowEvent(d, window, SelectionNotify, &event)) {
      answered = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
    XEventsQueued(d, QueuedAfterReading);
  }
  XDestroyWindow(d, window);
  XSync(d, False);
  return answered;
}

int X11Display::fd() const { return ConnectionNumber(display_); }

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  XSync(display_, False);
  g_trapped = false;
  previous_ = reinterpret_cast<void*>(XSetErrorHandler(trapHandler));
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(reinterpret_cast<int (*)(Display*, XErrorEvent*)>(previous_));
}

bool ErrorTrap::failed() {
  XSync(display_, False);
  return g_trapped.exchange(false);
}

}  // namespace murvel::x11
