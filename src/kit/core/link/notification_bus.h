// What carries name-only notifications between the processes of one user session.
// The kit posts and observes through the bus the host installs
// (`DarwinNotification::install`); the platform library has the D-Bus one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quorvin {

class NotificationBus {
public:
  // One registered observer. Its handler runs on a delivery thread of the bus, once
  // per delivered notification, and may destroy its own observation. After the
  // destructor returns (from any other thread) the handler is not called again.
  class Observation {
  public:
    virtual ~Observation() = default;
    // Whether the bus accepted the registration.
    virtual bool isObserving() const = 0;
  };

  virtual ~NotificationBus() = default;
  // Posts one notification of that name. Reports nothing.
  virtual void post(const std::string& name) = 0;
  virtual std::unique_ptr<Observation> observe(const std::string& name, std::function<void()> handler) = 0;
};

}  // namespace quorvin
