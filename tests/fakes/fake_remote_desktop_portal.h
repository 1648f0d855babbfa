// A desktop portal of our own for the RemoteDesktop keyboard, on a private session bus (a
// dbus-daemon of its own, whose address this process then uses). CreateSession,
// SelectDevices and Start answer at once and grant the keyboard; each
// NotifyKeyboardKeysym is recorded as it arrives but answered only when the test lets it
// (answer, refuse), so that a test plays a slow or failing portal. The portal runs on a
// thread of its own with its own connection, as another program would.
#pragma once

#include <poll.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/private_session_bus.h"
#include "platform/portal/portal_bus.h"

namespace murvel::portal {

class FakeRemoteDesktopPortal {
public:
  struct Key {
    int keysym = 0;
    bool down = false;
    bool operator==(const Key&) const = default;
  };

  FakeRemoteDesktopPortal() {
    if (!privateBus_.running()) return;
    const std::string& address = privateBus_.address();
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                 "org.freedesktop.portal.RemoteDesktop", vtable(), this) < 0 ||
        sd_bus_add_fallback(bus_, nullptr, "/org/freedesktop/portal/desktop/session", onSession, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0) < 0) {
      return;
    }
    running_ = true;
    thread_ = std::thread([this] { loop(); });
  }

  ~FakeRemoteDesktopPortal() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (sd_bus_message* m : waiting_) sd_bus_message_unref(m);
    if (bus_) sd_bus_flush_close_unref(bus_);
  }

  bool running() const { return running_; }

  // The keys as they arrived.
  std::vector<Key> keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  // The most keys that ever waited for their answer at once.
  int mostWaiting() const {
    std::lock_guard lock(mutex_);
    return mostWaiting_;
  }
  // Sessions closed by their owner.
  int closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  // Lets the next `n` keys (waiting now or arriving later) be answered.
  void answer(int n) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < n; ++i) verdicts_.push_back(true);
  }
  // The next key to be answered gets an error instead.
  void refuse() {
    std::lock_guard lock(mutex_);
    verdicts_.push_back(false);
  }

private:
  static const sd_bus_vtable* vtable() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("version", "u", onVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("CreateSession", "a{sv}", "o", onCreateSession, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SelectDevices", "oa{sv}", "o", onSelectDevices, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Start", "osa{sv}", "o", onStart, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("NotifyKeyboardKeysym", "oa{sv}iu", "", onKey, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    return table;
  }

  static std::string requestPath(sd_bus_message* m, const std::string& token) {
    std::string sender = sd_bus_message_get_sender(m) ? sd_bus_message_get_sender(m) + 1 : "";
    for (char& c : sender)
      if (c == '.') c = '_';
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  }

  // Answers a request method with its request's path, then sends the request's Response.
  static int respond(sd_bus_message* m, const std::string& handleToken, const Options& results) {
    const std::string path = requestPath(m, handleToken);
    int r = sd_bus_reply_method_return(m, "o", path.c_str());
    sd_bus_message* signal = nullptr;
    if (r >= 0)
      r = sd_bus_message_new_signal(sd_bus_message_get_bus(m), &signal, path.c_str(), "org.freedesktop.portal.Request",
                                    "Response");
    if (r >= 0) r = sd_bus_message_append(signal, "u", 0u);
    if (r >= 0) r = appendOptions(signal, results);
    if (r >= 0) r = sd_bus_send(nullptr, signal, nullptr);
    sd_bus_message_unref(signal);
    return r < 0 ? r : 1;
  }

  static std::string token(const Results& options, const char* key) {
    auto it = options.strings.find(key);
    return it == options.strings.end() ? std::string() : it->second;
  }

  static int onCreateSession(sd_bus_message* m, void*, sd_bus_error*) {
    Results options;
    if (int r = readResults(m, options); r < 0) return r;
    std::string sender = sd_bus_message_get_sender(m) + 1;
    for (char& c : sender)
      if (c == '.') c = '_';
    const std::string session =
        "/org/freedesktop/portal/desktop/session/" + sender + "/" + token(options, "session_handle_token");
    return respond(m, token(options, "handle_token"), {{"session_handle", session}});
  }

  static int onSelectDevices(sd_bus_message* m, void*, sd_bus_error*) {
    const char* session = nullptr;
    Results options;
    if (int r = sd_bus_message_read(m, "o", &session); r < 0) return r;
    if (int r = readResults(m, options); r < 0) return r;
    return respond(m, token(options, "handle_token"), {});
  }

  static int onStart(sd_bus_message* m, void*, sd_bus_error*) {
    const char* session = nullptr;
    const char* parent = nullptr;
    Results options;
    if (int r = sd_bus_message_read(m, "os", &session, &parent); r < 0) return r;
    if (int r = readResults(m, options); r < 0) return r;
    return respond(m, token(options, "handle_token"), {{"devices", 1u}});
  }

  static int onKey(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<FakeRemoteDesktopPortal*>(userdata);
    const char* session = nullptr;
    Results options;
    int keysym = 0;
    uint32_t state = 0;
    if (int r = sd_bus_message_read(m, "o", &session); r < 0) return r;
    if (int r = readResults(m, options); r < 0) return r;
    if (int r = sd_bus_message_read(m, "iu", &keysym, &state); r < 0) return r;
    std::lock_guard lock(self->mutex_);
    self->keys_.push_back({keysym, state != 0});
    self->waiting_.push_back(sd_bus_message_ref(m));
    self->mostWaiting_ = std::max(self->mostWaiting_, static_cast<int>(self->waiting_.size()));
    return 1;  // answered later, from the loop
  }

  static int onVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", 2u);
  }

  static int onSession(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<FakeRemoteDesktopPortal*>(userdata);
    if (!sd_bus_message_is_method_call(m, "org.freedesktop.portal.Session", "Close")) return 0;
    std::lock_guard lock(self->mutex_);
    ++self->closes_;
    return sd_bus_message_get_expect_reply(m) ? sd_bus_reply_method_return(m, "") : 1;
  }

  void loop() {
    while (!stop_) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      {
        std::lock_guard lock(mutex_);
        while (!waiting_.empty() && !verdicts_.empty()) {
          sd_bus_message* m = waiting_.front();
          waiting_.pop_front();
          if (verdicts_.front()) {
            sd_bus_reply_method_return(m, "");
          } else {
            sd_bus_reply_method_errorf(m, "org.freedesktop.portal.Error.Failed", "refused by the test");
          }
          verdicts_.pop_front();
          sd_bus_message_unref(m);
        }
      }
      sd_bus_wait(bus_, 10000);
    }
  }

  murvel::testing::PrivateSessionBus privateBus_;
  sd_bus* bus_ = nullptr;
  bool running_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Key> keys_;
  std::deque<sd_bus_message*> waiting_;
  std::deque<bool> verdicts_;
  int mostWaiting_ = 0;
  int closes_ = 0;
};

}  // namespace murvel::portal
