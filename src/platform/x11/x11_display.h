// One private connection to the X server. Each X11 layer opens its own, so that none
// depends on the toolkit's connection or its event handling. Not thread-safe: use one
// connection on one thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

typedef struct _XDisplay Display;

namespace murvel::x11 {

class X11Display {
public:
  static std::unique_ptr<X11Display> open();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  Display* get() const { return display_; }
  int fd() const;
  bool hasXInput2() const { return xiOpcode_ != 0; }
  int xiOpcode() const { return xiOpcode_; }
  bool hasXTest() const { return hasXTest_; }
  // The server's current owner of a selection ("CLIPBOARD", "PRIMARY"); 0 for none.
  unsigned long selectionOwner(const char* selection) const;
  // Whether the selection's owner answers a TARGETS request within the timeout. An owner
  // that hangs would otherwise block whoever reads the selection for seconds.
  bool selectionOwnerResponds(const char* selection, std::chrono::milliseconds timeout) const;

private:
  X11Display() = default;
  Display* display_ = nullptr;
  int xiOpcode_ = 0;
  bool hasXTest_ = false;
};

// Collects X protocol errors of the calls made in its scope instead of letting Xlib's
// default handler end the process (a window may vanish between two requests).
// Process-wide while alive; use on one thread at a time.
class ErrorTrap {
public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  // Waits for the server's answers and tells whether any request of the scope failed.
  bool failed();

private:
  Display* display_;
  void* previous_;
};

}  // namespace murvel::x11
