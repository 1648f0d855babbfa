// This test process as a client of a headless sway: its own wlroots connection with the
// protocols a test asks for, taken in the application's order: data control (the ext
// protocol where the compositor has it, else the wlroots one: sway 1.7 has only that), the
// virtual keyboard (before any window maps: a headless seat gains its keyboard with it),
// the foreign-toplevel list. Dispatched from this thread's event loop unless asked not to.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <string>

#include "platform/wayland/wlr_client.h"

namespace murvel::testing {

class SwayClient {
public:
  enum Protocol : unsigned { dataControl = 1, virtualKeyboard = 2, foreignToplevel = 4 };
  enum class Events { dispatched, neverRead };

  // The session must be running, and this process its client (SwaySession::useFromThisProcess).
  explicit SwayClient(unsigned protocols, Events events = Events::dispatched) : wlr_(wayland::WlrClient::connect()) {
    if (!wlr_) {
      failure_ = "no connection to the compositor";
      return;
    }
    if ((protocols & dataControl) && !wlr_->tryExtDataControl() && !wlr_->tryDataControl())
      failure_ = "no data control";
    else if ((protocols & virtualKeyboard) && !wlr_->tryVirtualKeyboard())
      failure_ = "no virtual keyboard";
    else if ((protocols & foreignToplevel) && !wlr_->tryForeignToplevel())
      failure_ = "no foreign-toplevel list";
    if (events == Events::dispatched) {
      notifier_ = std::make_unique<QSocketNotifier>(wlr_->fd(), QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, [wlr = wlr_.get()] { wlr->dispatch(); });
    }
  }

  // What failed; empty when the connection has every protocol asked for.
  const std::string& failure() const { return failure_; }
  wayland::WlrClient& operator*() { return *wlr_; }
  wayland::WlrClient* operator->() { return wlr_.get(); }

private:
  std::unique_ptr<wayland::WlrClient> wlr_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::string failure_;
};

}  // namespace murvel::testing
