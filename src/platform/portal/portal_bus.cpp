#include "platform/portal/portal_bus.h"

#include <systemd/sd-bus.h>

#include <poll.h>

#include <cstring>
#include <ctime>

namespace murvel::portal {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";

uint64_t usec(std::chrono::milliseconds ms) { return static_cast<uint64_t>(ms.count()) * 1000; }

// One request waiting for its Response, kept alive by its own match slot.
struct Waiter {
  std::string owner;
  std::function<void(std::optional<Response>)> done;
  sd_bus_slot* slot = nullptr;
  bool finished = false;
};

int onResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* w = static_cast<Waiter*>(userdata);
  const char* sender = sd_bus_message_get_sender(m);
  if (w->finished || !sender || w->owner != sender) return 0;
  Response r;
  if (sd_bus_message_read(m, "u", &r.code) < 0 || readResults(m, r.results) < 0) r = Response{};
  w->finished = true;
  auto done = std::move(w->done);
  // The slot goes with the waiter; nothing of it is touched after this.
  sd_bus_slot* slot = w->slot;
  w->slot = nullptr;
  done(r);
  sd_bus_slot_unref(slot);
  return 0;
}

void destroyWaiter(void* userdata) { delete static_cast<Waiter*>(userdata); }

int appendShortcutList(sd_bus_message* m, const std::vector<ShortcutSpec>& shortcuts) {
  int r = sd_bus_message_open_container(m, 'a', "(sa{sv})");
  for (const ShortcutSpec& s : shortcuts) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "sa{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "s", s.id.c_str());
    Options inner{{"description", s.description}};
    if (!s.preferredTrigger.empty()) inner["preferred_trigger"] = s.preferredTrigger;
    if (r >= 0) r = appendOptions(m, inner);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int appendShortcuts(sd_bus_message* m, const std::vector<ShortcutSpec>& shortcuts) {
  int r = sd_bus_message_open_container(m, 'v', "a(sa{sv})");
  if (r >= 0) r = appendShortcutList(m, shortcuts);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int readShortcutIDs(sd_bus_message* m, std::vector<std::string>& ids) {
  int r = sd_bus_message_enter_container(m, 'a', "(sa{sv})");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) > 0) {
    const char* id = nullptr;
    if ((r = sd_bus_message_read(m, "s", &id)) < 0) return r;
    ids.emplace_back(id ? id : "");
    // The rest (description, trigger description) is never shown: the trigger's text
    // comes back garbled from some desktops.
    if ((r = sd_bus_message_skip(m, "a{sv}")) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

}  // namespace

int appendOptions(sd_bus_message* m, const Options& options) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const auto& [key, value] : options) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key.c_str());
    if (r >= 0) {
      if (const auto* s = std::get_if<std::string>(&value)) {
        r = sd_bus_message_append(m, "v", "s", s->c_str());
      } else if (const auto* u = std::get_if<uint32_t>(&value)) {
        r = sd_bus_message_append(m, "v", "u", *u);
      } else if (const auto* b = std::get_if<bool>(&value)) {
        r = sd_bus_message_append(m, "v", "b", *b ? 1 : 0);
      } else {
        r = appendShortcuts(m, std::get<std::vector<ShortcutSpec>>(value));
      }
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int readResults(sd_bus_message* m, Results& out) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    const char* contents = nullptr;
    if ((r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0) return r;
    const std::string type = contents ? contents : "";
    if ((r = sd_bus_message_enter_container(m, 'v', contents)) < 0) return r;
    if (type == "s" || type == "o") {
      const char* s = nullptr;
      if ((r = sd_bus_message_read_basic(m, type[0], &s)) < 0) return r;
      out.strings[key] = s ? s : "";
    } else if (type == "u") {
      uint32_t u = 0;
      if ((r = sd_bus_message_read(m, "u", &u)) < 0) return r;
      out.numbers[key] = u;
    } else if (type == "a(sa{sv})" && std::strcmp(key, "shortcuts") == 0) {
      if ((r = readShortcutIDs(m, out.shortcutIDs)) < 0) return r;
    } else if ((r = sd_bus_message_skip(m, contents)) < 0) {
      return r;
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

std::unique_ptr<PortalBus> PortalBus::open() {
  std::unique_ptr<PortalBus> p(new PortalBus);
  if (sd_bus_open_user(&p->bus_) < 0) {
    p->bus_ = nullptr;
    return nullptr;
  }
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(p->bus_, &unique) < 0 || !unique) return nullptr;
  // ":1.42" appears in request paths as "1_42".
  for (const char* c = unique + 1; *c; ++c) p->senderPart_ += *c == '.' ? '_' : *c;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(p->bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetNameOwner", nullptr, &reply, "s", kService);
  const char* owner = nullptr;
  if (r >= 0 && sd_bus_message_read(reply, "s", &owner) >= 0 && owner) p->owner_ = owner;
  sd_bus_message_unref(reply);
  if (p->owner_.empty()) return nullptr;
  return p;
}

PortalBus::~PortalBus() {
  // Not flushed: a flush waits for as long as the other end takes to read.
  if (bus_) {
    sd_bus_close(bus_);
    sd_bus_unref(bus_);
  }
}

int PortalBus::fd() const { return sd_bus_get_fd(bus_); }

void PortalBus::dispatch() {
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
}

uint32_t PortalBus::version(const std::string& interface) {
  uint32_t v = 0;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (sd_bus_get_property_trivial(bus_, kService, kPath, interface.c_str(), "version", &error, 'u', &v) < 0) v = 0;
  sd_bus_error_free(&error);
  return v;
}

std::string PortalBus::nextToken() { return "murvel" + std::to_string(++tokens_); }

std::string PortalBus::requestPath(const std::string& token) const {
  return std::string(kPath) + "/request/" + senderPart_ + "/" + token;
}

std::string PortalBus::sessionPath(const std::string& token) const {
  return std::string(kPath) + "/session/" + senderPart_ + "/" + token;
}

bool PortalBus::requestAsync(const std::string& interface, const std::string& method,
                             const Leading& leading, const Options& options,
                             std::function<void(std::optional<Response>)> done) {
  const auto token = options.find("handle_token");
  if (token == options.end() || !std::holds_alternative<std::string>(token->second)) return false;
  auto* waiter = new Waiter{owner_, std::move(done)};
  // Subscribed before the call, so that a quick Response cannot slip past.
  if (sd_bus_match_signal(bus_, &waiter->slot, owner_.c_str(), requestPath(std::get<std::string>(token->second)).c_str(),
                          "org.freedesktop.portal.Request", "Response", onResponse, waiter) < 0) {
    delete waiter;
    return false;
  }
  sd_bus_slot_set_destroy_callback(waiter->slot, destroyWaiter);
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &call, kService, kPath, interface.c_str(), method.c_str());
  for (const Arg& a : leading) {
    if (r < 0) break;
    r = a.type == 'S' ? appendShortcutList(call, a.shortcuts) : sd_bus_message_append_basic(call, a.type, a.value.c_str());
  }
  if (r >= 0) r = appendOptions(call, options);
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (r >= 0) r = sd_bus_call(bus_, call, usec(std::chrono::milliseconds(5000)), &error, &reply);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  if (r < 0) {
    sd_bus_slot_unref(waiter->slot);  // destroys the waiter
    return false;
  }
  return true;
}

std::optional<Response> PortalBus::request(const std::string& interface, const std::string& method,
                                           const Leading& leading, const Options& options,
                                           std::chrono::milliseconds timeout) {
  auto result = std::make_shared<std::optional<std::optional<Response>>>();
  if (!requestAsync(interface, method, leading, options, [result](std::optional<Response> r) { *result = r; })) {
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!*result) {
    if (sd_bus_process(bus_, nullptr) > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    sd_bus_wait(bus_, usec(left));
  }
  return **result;
}

bool PortalBus::send(const std::string& path, const std::string& interface, const std::string& method,
                     const std::function<int(sd_bus_message*)>& append) {
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &call, kService, path.c_str(), interface.c_str(), method.c_str());
  if (r >= 0 && append) r = append(call);
  if (r >= 0) r = sd_bus_message_set_expect_reply(call, 0);
  if (r >= 0) r = sd_bus_send(bus_, call, nullptr);
  sd_bus_message_unref(call);
  return r >= 0;
}

bool PortalBus::wantsWrite() const {
  const int events = sd_bus_get_events(bus_);
  return events > 0 && (events & POLLOUT) != 0;
}

bool PortalBus::callAsync(const std::string& interface, const std::string& method,
                          const std::function<int(sd_bus_message*)>& append, std::chrono::milliseconds timeout,
                          std::function<void(bool answered)> done) {
  struct Pending {
    std::string owner;
    std::function<void(bool)> done;
  };
  auto onReply = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
    auto* p = static_cast<Pending*>(userdata);
    // A time-out comes as an error from our own library, without a sender.
    const char* sender = sd_bus_message_get_sender(m);
    const bool answered = !sd_bus_message_is_method_error(m, nullptr) && sender && p->owner == sender;
    auto finish = std::move(p->done);
    if (finish) finish(answered);
    return 0;
  };
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &call, kService, kPath, interface.c_str(), method.c_str());
  if (r >= 0) r = append(call);
  auto* pending = new Pending{owner_, std::move(done)};
  sd_bus_slot* slot = nullptr;
  if (r >= 0) r = sd_bus_call_async(bus_, &slot, call, onReply, pending, usec(timeout));
  sd_bus_message_unref(call);
  if (r < 0) {
    delete pending;
    return false;
  }
  // The connection owns the slot from here: it goes after the answer, or with the
  // connection, and takes the pending call with it.
  sd_bus_slot_set_destroy_callback(slot, [](void* userdata) { delete static_cast<Pending*>(userdata); });
  sd_bus_slot_set_floating(slot, 1);
  sd_bus_slot_unref(slot);
  return true;
}

std::optional<std::chrono::milliseconds> PortalBus::timeLeft() const {
  uint64_t at = 0;
  if (sd_bus_get_timeout(bus_, &at) < 0 || at == UINT64_MAX) return std::nullopt;
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t nowUs = static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
  // Rounded up, so that dispatch() does not run a moment too early and find nothing due.
  return std::chrono::milliseconds(at > nowUs ? (at - nowUs + 999) / 1000 : 0);
}

void PortalBus::closeSession(const std::string& sessionPath) {
  // The reply would only say that the portal got it; the default timeout is 25 s.
  send(sessionPath, "org.freedesktop.portal.Session", "Close", {});
}

PortalBus::Subscription PortalBus::subscribe(const std::string& path, const std::string& interface,
                                             const std::string& member, std::function<void(sd_bus_message*)> handler) {
  struct Entry {
    std::string owner;
    std::function<void(sd_bus_message*)> handler;
    sd_bus_slot* slot = nullptr;
    ~Entry() { sd_bus_slot_unref(slot); }
  };
  auto entry = std::make_shared<Entry>();
  entry->owner = owner_;
  entry->handler = std::move(handler);
  auto deliver = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
    auto* e = static_cast<Entry*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    if (sender && e->owner == sender) e->handler(m);
    return 0;
  };
  if (sd_bus_match_signal(bus_, &entry->slot, owner_.c_str(), path.c_str(), interface.c_str(), member.c_str(), deliver,
                          entry.get()) < 0) {
    return nullptr;
  }
  return entry;
}

}  // namespace murvel::portal
