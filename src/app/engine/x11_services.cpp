/*
 * Opens the X11 connections on first request and keeps them in function-local statics, which own
 * them; callers get borrowed pointers. Session detection runs once, and the first result, nullptr
 * included, stays for the whole run.
 */
#include "app/engine/x11_services.h"

#include <memory>

#include "platform/x11/session.h"

namespace murvel {

namespace {

bool x11Usable() {
  static const bool usable = x11::detectSession() == x11::SessionKind::x11;
  return usable;
}

}  // namespace

x11::SyntheticKeyLedger& syntheticKeyLedger() {
  static x11::SyntheticKeyLedger ledger;
  return ledger;
}

x11::XTestPaster* sharedPaster() {
  static std::unique_ptr<x11::XTestPaster> paster = x11Usable() ? x11::XTestPaster::open() : nullptr;
  return paster.get();
}

x11::X11Display* sharedDisplay() {
  static std::unique_ptr<x11::X11Display> display = x11Usable() ? x11::X11Display::open() : nullptr;
  return display.get();
}

}  // namespace murvel
