#include "platform/atspi/a11y_status.h"

#include <systemd/sd-bus.h>

#include <mutex>

namespace murvel::atspi {

namespace {

constexpr const char* kService = "org.a11y.Bus";
constexpr const char* kPath = "/org/a11y/bus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kInterface = "org.a11y.Status";
constexpr const char* kProperty = "IsEnabled";

// One session-bus connection for every probe, opened again once it broke. sd-bus objects
// are not thread-safe: the lock serialises its users.
struct Bus {
  std::unique_lock<std::mutex> lock;
  sd_bus* bus = nullptr;
  Bus() : lock(mutex()) {
    static sd_bus* kept = nullptr;
    if (kept && sd_bus_is_open(kept) <= 0) kept = sd_bus_flush_close_unref(kept);
    if (!kept && sd_bus_open_user(&kept) < 0) kept = nullptr;
    bus = kept;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
};

}  // namespace

std::optional<bool> isAccessibilityEnabled(std::chrono::milliseconds timeout) {
  Bus b;
  if (!b.bus) return std::nullopt;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  std::optional<bool> result;
  if (sd_bus_message_new_method_call(b.bus, &call, kService, kPath, kProperties, "Get") >= 0 &&
      sd_bus_message_append(call, "ss", kInterface, kProperty) >= 0 &&
      sd_bus_call(b.bus, call, static_cast<uint64_t>(timeout.count()) * 1000, nullptr, &reply) >= 0) {
    int value = 0;
    if (sd_bus_message_read(reply, "v", "b", &value) >= 0) result = value != 0;
  }
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return result;
}

bool setAccessibilityEnabled(bool enabled, std::chrono::milliseconds timeout) {
  Bus b;
  if (!b.bus) return false;
  sd_bus_message* call = nullptr;
  bool ok = sd_bus_message_new_method_call(b.bus, &call, kService, kPath, kProperties, "Set") >= 0 &&
            sd_bus_message_append(call, "ssv", kInterface, kProperty, "b", enabled ? 1 : 0) >= 0 &&
            sd_bus_call(b.bus, call, static_cast<uint64_t>(timeout.count()) * 1000, nullptr, nullptr) >= 0;
  sd_bus_message_unref(call);
  return ok;
}

}  // namespace murvel::atspi
