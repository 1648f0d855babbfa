#include "platform/bus/session_bus_notifications.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include "base/worker_threads.h"

namespace murvel {

namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One element of an interface, path or member name: letters, digits and "_", not
// starting with a digit, never empty.
std::string element(std::string_view raw) {
  std::string out;
  for (char c : raw) out.push_back(isNameChar(c) ? c : '_');
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
  return out;
}

sd_bus* openSessionBus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  return bus;
}

struct State {
  std::function<void()> handler;
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  int stopFd = -1;
  std::atomic<bool> stopped{false};
  std::thread thread;
  std::thread::id threadId;
  std::mutex mutex;  // guards `stopped` against the start of a delivery

  ~State() {
    if (slot) sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
    if (stopFd >= 0) close(stopFd);
  }

  static int deliver(sd_bus_message*, void* userdata, sd_bus_error*) {
    auto* self = static_cast<State*>(userdata);
    std::function<void()> h;
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      if (self->stopped) return 0;
      h = self->handler;  // held for the length of the call
    }
    if (h) h();
    return 0;
  }

  static void run(std::shared_ptr<State> self) {
    while (!self->stopped) {
      int r;
      while ((r = sd_bus_process(self->bus, nullptr)) > 0)
        if (self->stopped) return;
      if (r < 0) return;  // the connection is gone
      pollfd fds[2] = {{sd_bus_get_fd(self->bus), static_cast<short>(sd_bus_get_events(self->bus)), 0},
                       {self->stopFd, POLLIN, 0}};
      uint64_t usec = 0;
      int timeout = -1;
      if (sd_bus_get_timeout(self->bus, &usec) >= 0 && usec != UINT64_MAX) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t now = static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
        timeout = usec > now ? static_cast<int>((usec - now + 999) / 1000) : 0;
      }
      if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
    }
  }
};

class BusObservation : public quorvin::NotificationBus::Observation {
public:
  BusObservation(const std::string& name, std::function<void()> handler) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    state_->bus = openSessionBus();
    if (!state_->bus) return;
    auto a = SessionBusNotifications::addressOf(name);
    std::string match = "type='signal',path='" + a.path + "',interface='" + a.interface + "',member='" + a.member + "'";
    // A synchronous match: once the constructor returns, the bus routes the signal here.
    if (sd_bus_add_match(state_->bus, &state_->slot, match.c_str(), &State::deliver, state_.get()) < 0) {
      sd_bus_flush_close_unref(state_->bus);
      state_->bus = nullptr;
      return;
    }
    state_->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->stopFd < 0) return;
    // Deliveries wait for this lock, so the thread's id is known before any handler runs.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->thread = std::thread(&State::run, state_);
    state_->threadId = state_->thread.get_id();
  }

  ~BusObservation() override {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->stopped = true;
    }
    if (state_->stopFd >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t w = write(state_->stopFd, &one, sizeof one);
    }
    if (!state_->thread.joinable()) return;
    // From inside its own handler the delivery thread cannot be joined; it ends by
    // itself once the handler returns and keeps the shared state alive until then.
    if (std::this_thread::get_id() == state_->threadId) WorkerThreads::shared().adoptCurrent(std::move(state_->thread));
    else state_->thread.join();
  }

  bool isObserving() const override { return state_->bus != nullptr && state_->thread.joinable(); }

private:
  std::shared_ptr<State> state_;
};

}  // namespace

SessionBusNotifications::Address SessionBusNotifications::addressOf(const std::string& name) {
  Address a;
  std::string_view n(name);
  std::size_t dot = n.rfind('.');
  std::string_view prefix = dot == std::string_view::npos ? std::string_view("quorvin") : n.substr(0, dot);
  std::string_view member = dot == std::string_view::npos ? n : n.substr(dot + 1);
  a.member = element(member);
  std::size_t start = 0;
  std::size_t elements = 0;
  while (start <= prefix.size()) {
    std::size_t end = prefix.find('.', start);
    if (end == std::string_view::npos) end = prefix.size();
    std::string e = element(prefix.substr(start, end - start));
    a.interface += (a.interface.empty() ? "" : ".") + e;
    a.path += "/" + e;
    ++elements;
    start = end + 1;
  }
  // An interface name needs at least two elements.
  if (elements < 2) {
    a.interface = "quorvin." + a.interface;
    a.path = "/quorvin" + a.path;
  }
  return a;
}

void SessionBusNotifications::post(const std::string& name) {
  sd_bus* bus = openSessionBus();
  if (!bus) return;
  Address a = addressOf(name);
  sd_bus_emit_signal(bus, a.path.c_str(), a.interface.c_str(), a.member.c_str(), nullptr);
  sd_bus_flush_close_unref(bus);
}

std::unique_ptr<quorvin::NotificationBus::Observation> SessionBusNotifications::observe(
    const std::string& name, std::function<void()> handler) {
  return std::make_unique<BusObservation>(name, std::move(handler));
}

}  // namespace murvel
