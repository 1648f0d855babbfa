// The X11 connections the desktop services share on the main thread, opened on first use.
// Each is nullptr when there is no usable X display (for instance in a Wayland session).
#pragma once

#include "platform/x11/synthetic_keys.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/xtest_paster.h"

namespace murvel {

// Strokes the paste sends, so that the hotkey monitor does not take them for the user's.
x11::SyntheticKeyLedger& syntheticKeyLedger();
x11::XTestPaster* sharedPaster();
// A connection for small queries (selection owners).
x11::X11Display* sharedDisplay();

}  // namespace murvel
