// Name-only notifications as D-Bus signals on the session bus (sd-bus). A
// notification "a.b.c.member" is the signal `member` of interface "a.b.c" at path
// "/a/b/c", with no arguments.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/core/link/notification_bus.h"

namespace murvel {

class SessionBusNotifications : public quorvin::NotificationBus {
public:
  // Each post and each observation opens its own connection to the session bus; an
  // observation that cannot reach it reports not observing.
  void post(const std::string& name) override;
  std::unique_ptr<Observation> observe(const std::string& name, std::function<void()> handler) override;

  struct Address {
    std::string path;
    std::string interface;
    std::string member;
  };
  // How a notification name maps onto the bus; characters the bus does not allow
  // become "_".
  static Address addressOf(const std::string& name);
};

}  // namespace murvel
