#include "kit/core/link/darwin_notification.h"

#include <mutex>

namespace quorvin {

namespace {

std::mutex& busMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<NotificationBus>& busSlot() {
  static std::shared_ptr<NotificationBus> bus;
  return bus;
}

std::shared_ptr<NotificationBus> installedBus() {
  std::lock_guard lock(busMutex());
  return busSlot();
}

}  // namespace

void DarwinNotification::install(std::shared_ptr<NotificationBus> bus) {
  std::lock_guard lock(busMutex());
  busSlot() = std::move(bus);
}

void DarwinNotification::post(const std::string& name) {
  if (auto bus = installedBus()) bus->post(name);
}

DarwinNotification::DarwinNotification(std::string name, std::function<void()> handler) : bus_(installedBus()) {
  if (bus_) observation_ = bus_->observe(name, std::move(handler));
}

DarwinNotification::~DarwinNotification() { observation_.reset(); }

bool DarwinNotification::isObserving() const { return observation_ && observation_->isObserving(); }

}  // namespace quorvin
