// Name-only notifications between the processes of one user session: a receiver
// learns only that it happened and reads the files it cares about again. They travel
// on the bus the host installed; without one, posts go nowhere and observers see
// nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/core/link/notification_bus.h"

namespace quorvin {

class DarwinNotification {
public:
  // The bus every later post and observer uses; nullptr removes it. Observers that
  // exist keep the bus they registered with.
  static void install(std::shared_ptr<NotificationBus> bus);

  // Posts one notification of that name. Reports nothing.
  static void post(const std::string& name);

  // Observes `name` from construction to destruction. The handler runs on the bus's
  // delivery thread, once per delivered notification; it may destroy its own
  // observer. After the destructor returns (from any other thread) the handler is
  // not called again.
  DarwinNotification(std::string name, std::function<void()> handler);
  ~DarwinNotification();
  DarwinNotification(const DarwinNotification&) = delete;
  DarwinNotification& operator=(const DarwinNotification&) = delete;

  // Whether the observer is registered with a bus (false when none is installed or
  // it could not be reached).
  bool isObserving() const;

private:
  std::shared_ptr<NotificationBus> bus_;  // outlives the observation
  std::unique_ptr<NotificationBus::Observation> observation_;
};

}  // namespace quorvin
