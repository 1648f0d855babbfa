#include "platform/gnome/mutter_remote_desktop.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/clipboard_reading.h"

namespace murvel::gnome {

namespace {

constexpr const char* kPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kInterface = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr uint64_t kCallTimeoutUs = 2'000'000;

struct Reply {
  sd_bus_message* m = nullptr;
  ~Reply() { sd_bus_message_unref(m); }
};

}  // namespace

struct MutterRemoteDesktop::Private {
  static int signal(sd_bus_message* m, void* self, sd_bus_error*) {
    static_cast<MutterRemoteDesktop*>(self)->onSignal(m);
    return 0;
  }
  static int ownerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* rd = static_cast<MutterRemoteDesktop*>(self);
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) >= 0 && before && rd->owner_ == before) {
      // The Mutter that holds our session left the bus; a new owner does not know it.
      rd->alive_ = false;
      rd->offered_.reset();
    }
    return 0;
  }
};

std::unique_ptr<MutterRemoteDesktop> MutterRemoteDesktop::start() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  std::unique_ptr<MutterRemoteDesktop> rd(new MutterRemoteDesktop());
  if (!rd->open(bus)) return nullptr;
  return rd;
}

std::unique_ptr<MutterRemoteDesktop> MutterRemoteDesktop::start(const std::string& busAddress) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, busAddress.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  std::unique_ptr<MutterRemoteDesktop> rd(new MutterRemoteDesktop());
  if (!rd->open(bus)) return nullptr;
  return rd;
}

bool MutterRemoteDesktop::open(sd_bus* bus) {
  bus_ = bus;
  transfers_ = std::make_unique<desktop::ClipboardTransfers>(sd_bus_get_fd(bus_));
  {
    Reply reply;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetNameOwner", &error, &reply.m, "s", kService);
    sd_bus_error_free(&error);
    const char* owner = nullptr;
    if (r < 0 || sd_bus_message_read(reply.m, "s", &owner) < 0 || !owner) return false;
    owner_ = owner;
  }
  const std::string watch = std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                            kService + "'";
  if (sd_bus_add_match(bus_, &ownerWatch_, watch.c_str(), &Private::ownerChanged, this) < 0) return false;
  {
    Reply reply;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r =
        sd_bus_call_method(bus_, owner_.c_str(), kPath, kInterface, "CreateSession", &error, &reply.m, "");
    sd_bus_error_free(&error);
    const char* path = nullptr;
    if (r < 0 || sd_bus_message_read(reply.m, "o", &path) < 0 || !path) return false;
    session_ = path;
  }
  // Only the session's own signals, from the name that made it.
  if (sd_bus_match_signal(bus_, &signals_, owner_.c_str(), session_.c_str(), kSessionInterface, nullptr,
                          &Private::signal, this) < 0) {
    return false;
  }
  alive_ = true;
  Reply started;
  if (!call("Start", &started.m)) {
    alive_ = false;
    return false;
  }
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_method_call(bus_, &m, owner_.c_str(), session_.c_str(), kSessionInterface,
                                     "EnableClipboard") < 0) {
    alive_ = false;
    return false;
  }
  Reply enabled;
  const bool ok = sd_bus_message_open_container(m, 'a', "{sv}") >= 0 && sd_bus_message_close_container(m) >= 0 &&
                  sd_bus_call(bus_, m, kCallTimeoutUs, nullptr, &enabled.m) >= 0;
  sd_bus_message_unref(m);
  if (!ok) {
    alive_ = false;
    return false;
  }
  drainQueue();
  return true;
}

MutterRemoteDesktop::~MutterRemoteDesktop() {
  if (alive_) {
    Reply reply;
    call("Stop", &reply.m);
  }
  sd_bus_slot_unref(signals_);
  sd_bus_slot_unref(ownerWatch_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

int MutterRemoteDesktop::fd() const { return transfers_ ? transfers_->fd() : -1; }

bool MutterRemoteDesktop::call(const char* member, sd_bus_message** reply, const char* types, ...) {
  if (!alive_) return false;
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_method_call(bus_, &m, owner_.c_str(), session_.c_str(), kSessionInterface, member) < 0) {
    return false;
  }
  bool ok = true;
  if (*types) {
    va_list ap;
    va_start(ap, types);
    ok = sd_bus_message_appendv(m, types, ap) >= 0;
    va_end(ap);
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ok = ok && sd_bus_call(bus_, m, kCallTimeoutUs, &error, reply) >= 0;
  sd_bus_error_free(&error);
  sd_bus_message_unref(m);
  return ok;
}

void MutterRemoteDesktop::onSignal(sd_bus_message* m) {
  // The match names the sender already; a message from anyone else never changes what we do.
  const char* sender = sd_bus_message_get_sender(m);
  if (!sender || owner_ != sender) return;
  if (sd_bus_message_is_signal(m, kSessionInterface, "Closed")) {
    alive_ = false;
    offered_.reset();
    return;
  }
  if (sd_bus_message_is_signal(m, kSessionInterface, "SelectionTransfer")) {
    const char* type = nullptr;
    uint32_t serial = 0;
    if (sd_bus_message_read(m, "su", &type, &serial) >= 0 && type) requests_.emplace_back(type, serial);
    return;
  }
  if (!sd_bus_message_is_signal(m, kSessionInterface, "SelectionOwnerChanged")) return;
  bool ours = false;
  std::vector<std::string> types;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0 || !key) return;
    if (std::strcmp(key, "session-is-owner") == 0) {
      int b = 0;
      if (sd_bus_message_read(m, "v", "b", &b) >= 0) ours = b != 0;
    } else if (std::strcmp(key, "mime-types") == 0) {
      // Mutter 43 wraps the list in a struct, "(as)"; a plain "as" is read as well.
      const char* contents = nullptr;
      char type = 0;
      if (sd_bus_message_peek_type(m, &type, &contents) < 0 || !contents) return;
      const bool wrapped = std::strcmp(contents, "(as)") == 0;
      if (!wrapped && std::strcmp(contents, "as") != 0) {
        sd_bus_message_skip(m, "v");
      } else {
        char** list = nullptr;
        if (sd_bus_message_enter_container(m, 'v', contents) < 0) return;
        if (wrapped && sd_bus_message_enter_container(m, 'r', "as") < 0) return;
        if (sd_bus_message_read_strv(m, &list) >= 0 && list) {
          for (char** s = list; *s; ++s) {
            types.emplace_back(*s);
            std::free(*s);
          }
          std::free(list);
        }
        if (wrapped) sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
      }
    } else {
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  // Our own offers are counted when they are made.
  if (ours) return;
  ++changes_;
  offered_.reset();
  foreignTypes_ = std::move(types);
}

void MutterRemoteDesktop::serve(const std::string& mimeType, uint32_t serial) {
  std::shared_ptr<const std::string> bytes;
  if (offered_) {
    for (const auto& entry : *offered_) {
      if (entry.first == mimeType) bytes = std::shared_ptr<const std::string>(offered_, &entry.second);
    }
  }
  auto done = [this, serial](bool ok) {
    Reply reply;
    call("SelectionWriteDone", &reply.m, "ub", serial, static_cast<int>(ok));
  };
  Reply reply;
  int fd = -1;
  if (!bytes || !call("SelectionWrite", &reply.m, "u", serial) || sd_bus_message_read(reply.m, "h", &fd) < 0 ||
      fd < 0) {
    done(false);
    return;
  }
  // The message owns its descriptor; the transfer gets one of its own and writes as the
  // reader takes the bytes, from the event loop.
  transfers_->start(::fcntl(fd, F_DUPFD_CLOEXEC, 3), std::move(bytes), std::move(done));
}

void MutterRemoteDesktop::drainQueue() {
  if (!bus_ || inProcess_) return;
  inProcess_ = true;
  for (;;) {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    if (requests_.empty()) break;
    auto waiting = std::move(requests_);
    requests_.clear();
    for (const auto& [type, serial] : waiting) serve(type, serial);
  }
  inProcess_ = false;
}

void MutterRemoteDesktop::dispatch() {
  drainQueue();
  if (!transfers_) return;
  transfers_->serve();
  // A finished transfer's call may have read new requests off the socket.
  drainQueue();
}

bool MutterRemoteDesktop::sendKeysym(uint32_t sym, bool pressed) {
  Reply reply;
  return call("NotifyKeyboardKeysym", &reply.m, "ub", sym, static_cast<int>(pressed));
}

bool MutterRemoteDesktop::postPaste(desktop::PasteChord chord) {
  drainQueue();
  if (!alive_) return false;
  const std::vector<uint32_t> keys = desktop::chordKeysyms(chord);
  size_t down = 0;
  while (down < keys.size() && sendKeysym(keys[down], true)) ++down;
  const bool ok = !keys.empty() && down == keys.size();
  // Whatever went down comes up again, so that no key stays held.
  for (size_t i = down; i-- > 0;) sendKeysym(keys[i], false);
  drainQueue();
  return ok;
}

desktop::ClipboardSnapshot MutterRemoteDesktop::clipboardSnapshot(std::chrono::milliseconds budget) {
  drainQueue();
  if (!alive_) return {};
  // Mutter does not read our own offer back to us.
  if (offered_) return offered_->empty() ? desktop::ClipboardSnapshot{} : desktop::ClipboardSnapshot{*offered_};
  desktop::SnapshotReader reader(std::chrono::steady_clock::now() + budget);
  for (const std::string& type : desktop::textTypesFirst(foreignTypes_)) {
    reader.take(type, [&] {
      Reply reply;
      int fd = -1;
      if (!call("SelectionRead", &reply.m, "s", type.c_str()) || sd_bus_message_read(reply.m, "h", &fd) < 0) return -1;
      // The message owns its descriptor.
      return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    });
  }
  drainQueue();
  return reader.finish();
}

bool MutterRemoteDesktop::setClipboard(desktop::ClipboardItem item) {
  drainQueue();
  if (!alive_) return false;
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_method_call(bus_, &m, owner_.c_str(), session_.c_str(), kSessionInterface, "SetSelection") <
      0) {
    return false;
  }
  bool ok = sd_bus_message_open_container(m, 'a', "{sv}") >= 0 && sd_bus_message_open_container(m, 'e', "sv") >= 0 &&
            sd_bus_message_append(m, "s", "mime-types") >= 0 && sd_bus_message_open_container(m, 'v', "as") >= 0 &&
            sd_bus_message_open_container(m, 'a', "s") >= 0;
  for (const auto& entry : item) ok = ok && sd_bus_message_append(m, "s", entry.first.c_str()) >= 0;
  ok = ok && sd_bus_message_close_container(m) >= 0 && sd_bus_message_close_container(m) >= 0 &&
       sd_bus_message_close_container(m) >= 0 && sd_bus_message_close_container(m) >= 0;
  Reply reply;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ok = ok && sd_bus_call(bus_, m, kCallTimeoutUs, &error, &reply.m) >= 0;
  sd_bus_error_free(&error);
  sd_bus_message_unref(m);
  if (!ok) return false;
  // What Mutter said before it took our offer is older than the offer.
  drainQueue();
  ++changes_;
  offered_ = std::make_shared<const desktop::ClipboardItem>(std::move(item));
  foreignTypes_.clear();
  return true;
}

uint64_t MutterRemoteDesktop::clipboardChangeCount() {
  drainQueue();
  return changes_;
}

bool MutterClipboard::setText(const std::string& text) {
  // The plain-text types that Wayland, X11 and toolkit clients ask for.
  return session_.setClipboard({{"text/plain;charset=utf-8", text},
                                {"text/plain", text},
                                {"UTF8_STRING", text},
                                {"TEXT", text},
                                {"STRING", text}});
}

void MutterClipboard::restore(desktop::ClipboardSnapshot snapshot) {
  // One item, as the Wayland clipboard holds; an empty one is not offered.
  if (snapshot.empty() || snapshot.front().empty()) return;
  session_.setClipboard(std::move(snapshot.front()));
}

}  // namespace murvel::gnome
