#include "platform/evdev/evdev_hotkey_source.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace murvel::evdev {

namespace {

constexpr uint64_t kFolderTag = 0;

constexpr size_t kKeyWords = KEY_MAX / (8 * sizeof(unsigned long)) + 1;

bool bitSet(const unsigned long* bits, unsigned code) {
  return (bits[code / (8 * sizeof(unsigned long))] >> (code % (8 * sizeof(unsigned long)))) & 1UL;
}

bool isCtrl(uint16_t c) { return c == KEY_LEFTCTRL || c == KEY_RIGHTCTRL; }
bool isAlt(uint16_t c) { return c == KEY_LEFTALT || c == KEY_RIGHTALT; }
bool isShiftOrSuper(uint16_t c) {
  return c == KEY_LEFTSHIFT || c == KEY_RIGHTSHIFT || c == KEY_LEFTMETA || c == KEY_RIGHTMETA;
}

// The key codes are the kernel's, the same whatever the layout: right Alt is AltGr on a
// German keyboard as well.
std::optional<uint16_t> hotkeyCode(desktop::HotkeyKey key) {
  switch (key) {
    case desktop::HotkeyKey::rightAlt: return KEY_RIGHTALT;
    case desktop::HotkeyKey::rightCtrl: return KEY_RIGHTCTRL;
    case desktop::HotkeyKey::rightSuper: return KEY_RIGHTMETA;
    case desktop::HotkeyKey::ctrlAltSpace: return std::nullopt;
  }
  return std::nullopt;
}

std::chrono::milliseconds monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::milliseconds{static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000};
}

int openNode(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

}  // namespace

bool isKeyboardDevice(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned long bits[kKeyWords] = {};
  if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(bits)), bits) < 0) return false;
  for (unsigned code : {KEY_ESC, KEY_A, KEY_Z, KEY_SPACE, KEY_ENTER}) {
    if (!bitSet(bits, code)) return false;
  }
  return true;
}

bool isEventNodeName(const std::string& name) {
  constexpr std::string_view prefix = "event";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool keyboardReadable(const std::filesystem::path& folder, const KeyboardProbe& probe) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isEventNodeName(it->path().filename().string())) continue;
    const int fd = openNode(it->path());
    if (fd < 0) continue;
    const bool keyboard = probe(fd);
    ::close(fd);
    if (keyboard) return true;
  }
  return false;
}

EvdevHotkeySource::EvdevHotkeySource(Options options) : options_(std::move(options)) {
  if (!options_.isKeyboard) options_.isKeyboard = isKeyboardDevice;
  if (!options_.now) options_.now = monotonicNow;
}

EvdevHotkeySource::~EvdevHotkeySource() { stop(); }

std::optional<std::string> EvdevHotkeySource::start(desktop::HotkeyKey key, desktop::HotkeySink& sink) {
  stop();
  key_ = key;
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const std::string folder = options_.folder.string();
  if (epoll_ < 0 || inotify_ < 0 ||
      inotify_add_watch(inotify_, folder.c_str(), IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) <
          0) {
    stop();
    return "Murvel kann den Ordner " + folder + " nicht lesen, dort liegen die Tastaturen.";
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kFolderTag;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, inotify_, &ev);
  scan();
  if (devices_.empty()) {
    stop();
    return "Murvel kann keine Tastatur unter " + folder +
           " lesen. Tritt der Gruppe „input“ bei, dann melde dich ab und wieder an.";
  }
  sink_ = &sink;
  return std::nullopt;
}

void EvdevHotkeySource::stop() {
  for (auto& [name, device] : devices_) ::close(device.fd);
  devices_.clear();
  if (inotify_ >= 0) ::close(inotify_);
  if (epoll_ >= 0) ::close(epoll_);
  inotify_ = epoll_ = -1;
  sink_ = nullptr;
}

std::vector<std::string> EvdevHotkeySource::openDevices() const {
  std::vector<std::string> names;
  for (const auto& [name, device] : devices_) names.push_back(name);
  return names;
}

void EvdevHotkeySource::scan() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(options_.folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (isEventNodeName(name)) openDevice(name);
  }
}

void EvdevHotkeySource::openDevice(const std::string& name) {
  if (devices_.count(name)) return;
  // A node that is new may still belong to root alone: udev hands it to the group a moment
  // later, and that change (IN_ATTRIB) brings us back here.
  const int fd = openNode(options_.folder / name);
  if (fd < 0) return;
  if (!options_.isKeyboard(fd)) {
    ::close(fd);
    return;
  }
  // Record times on the clock our own "now" reads; a node that is no device keeps its own.
  int clock = CLOCK_MONOTONIC;
  ioctl(fd, EVIOCSCLOCKID, &clock);
  Device device;
  device.fd = fd;
  device.id = nextID_++;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = static_cast<uint64_t>(device.id);
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    ::close(fd);
    return;
  }
  devices_.emplace(name, std::move(device));
}

void EvdevHotkeySource::closeDevice(const std::string& name) {
  auto it = devices_.find(name);
  if (it == devices_.end()) return;
  const bool wasHeld = hotkeyHeld();
  epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
  ::close(it->second.fd);
  devices_.erase(it);
  // A keyboard pulled out with the hotkey down never sends its release.
  deliverHotkey(wasHeld, options_.now());
}

void EvdevHotkeySource::dispatch() {
  if (epoll_ < 0) return;
  epoll_event events[16];
  for (;;) {
    const int n = epoll_wait(epoll_, events, 16, 0);
    if (n <= 0) return;
    for (int i = 0; i < n && epoll_ >= 0; ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == kFolderTag) {
        readFolderChanges();
        continue;
      }
      auto it = std::find_if(devices_.begin(), devices_.end(),
                             [tag](const auto& entry) { return static_cast<uint64_t>(entry.second.id) == tag; });
      if (it == devices_.end()) continue;
      const std::string name = it->first;
      if (!readDevice(it->second)) closeDevice(name);
    }
  }
}

void EvdevHotkeySource::readFolderChanges() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(inotify_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        scan();
        continue;
      }
      if (e->len == 0) continue;
      const std::string name(e->name);
      if (!isEventNodeName(name)) continue;
      if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
        closeDevice(name);
      } else if (e->mask & (IN_CREATE | IN_ATTRIB | IN_MOVED_TO)) {
        openDevice(name);
      }
    }
  }
}

bool EvdevHotkeySource::readDevice(Device& device) {
  char buffer[64 * sizeof(input_event)];
  for (;;) {
    const ssize_t n = ::read(device.fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;  // ENODEV: unplugged
    if (n == 0) return false;                                      // a device node never ends
    device.pending.append(buffer, static_cast<size_t>(n));
    size_t at = 0;
    for (; at + sizeof(input_event) <= device.pending.size(); at += sizeof(input_event)) {
      input_event e{};
      std::memcpy(&e, device.pending.data() + at, sizeof(e));
      const auto time = std::chrono::milliseconds{static_cast<int64_t>(e.input_event_sec) * 1000 +
                                                  static_cast<int64_t>(e.input_event_usec) / 1000};
      feed(device, e.type, e.code, e.value, time);
      if (!sink_) return true;  // stopped from inside the sink
    }
    device.pending.erase(0, at);
  }
}

bool EvdevHotkeySource::relevant(uint16_t code) const {
  if (key_ == desktop::HotkeyKey::ctrlAltSpace) return isCtrl(code) || isAlt(code) || isShiftOrSuper(code);
  return hotkeyCode(key_) == code;
}

bool EvdevHotkeySource::hotkeyHeld() const {
  const auto code = hotkeyCode(key_);
  if (!code) return false;
  return std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) { return d.second.held.count(*code) > 0; });
}

bool EvdevHotkeySource::ctrlAndAltOnly() const {
  bool ctrl = false, alt = false, other = false;
  for (const auto& [name, device] : devices_) {
    for (uint16_t c : device.held) {
      ctrl = ctrl || isCtrl(c);
      alt = alt || isAlt(c);
      other = other || isShiftOrSuper(c);
    }
  }
  return ctrl && alt && !other;
}

void EvdevHotkeySource::deliverHotkey(bool wasHeld, std::chrono::milliseconds time) {
  const bool held = hotkeyHeld();
  if (sink_ && held != wasHeld) sink_->hotkeyChanged(held, time);
}

void EvdevHotkeySource::feed(Device& device, uint16_t type, uint16_t code, int32_t value,
                             std::chrono::milliseconds time) {
  if (type == EV_SYN) {
    if (code == SYN_DROPPED) {
      device.dropping = true;
    } else if (code == SYN_REPORT && device.dropping) {
      device.dropping = false;
      resync(device);
    }
    return;
  }
  if (device.dropping || type != EV_KEY) return;
  if (relevant(code)) {
    if (value == 2) return;  // auto-repeat
    const bool wasHeld = hotkeyHeld();
    if (value == 1) {
      device.held.insert(code);
    } else {
      device.held.erase(code);
    }
    deliverHotkey(wasHeld, time);
    return;
  }
  // Of every other key only a press of these two, or that some key went down while the
  // hotkey is held (which one is not said), and nothing of it is kept.
  if (value != 1 || !sink_) return;
  if (code == KEY_ESC) {
    sink_->keyDown({true, false, ctrlAndAltOnly()}, time);
  } else if (code == KEY_SPACE && key_ == desktop::HotkeyKey::ctrlAltSpace && ctrlAndAltOnly()) {
    sink_->keyDown({false, true, true}, time);
  } else if (hotkeyHeld() && !isCtrl(code) && !isAlt(code) && !isShiftOrSuper(code)) {
    sink_->keyDown({false, false, false}, time);
  }
}

void EvdevHotkeySource::resync(Device& device) {
  // What was lost is unknown: the keys down now come from the device itself, and a node
  // that cannot say counts as all keys up, so that no hold is left running.
  const bool wasHeld = hotkeyHeld();
  unsigned long bits[kKeyWords] = {};
  device.held.clear();
  if (ioctl(device.fd, EVIOCGKEY(sizeof(bits)), bits) >= 0) {
    for (unsigned code = 0; code <= KEY_MAX; ++code) {
      if (bitSet(bits, code) && relevant(static_cast<uint16_t>(code))) device.held.insert(static_cast<uint16_t>(code));
    }
  }
  deliverHotkey(wasHeld, options_.now());
}

}  // namespace murvel::evdev
