// The hotkey read straight from the keyboards under /dev/input, for the Wayland desktops
// that tell applications nothing of a held key. Only when the user opted in: the device
// nodes carry every key the user types, and only members of the `input` group may read
// them. The devices are read passively and never grabbed (no EVIOCGRAB), so every key still
// reaches the desktop. Of what they carry only the hotkey's key goes on, with Escape (it
// cancels a recording), for Ctrl+Alt+Space, Space while Ctrl and Alt are held, and that
// some key other than a modifier went down while the hotkey is held (AltGr+Q for "@": no
// hold to talk), without saying which; every other key is dropped as soon as it is read.
// Keyboards plugged in or out while it runs are followed through inotify on the folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/capabilities.h"

namespace murvel::evdev {

// Whether an open device node is a keyboard: a character device with letter keys.
using KeyboardProbe = std::function<bool(int fd)>;
bool isKeyboardDevice(int fd);

// The device nodes a folder holds for input devices ("event0", "event12", ...), by name.
bool isEventNodeName(const std::string& name);

// Whether at least one keyboard in `folder` can be opened and read by this process.
bool keyboardReadable(const std::filesystem::path& folder = "/dev/input", const KeyboardProbe& probe = isKeyboardDevice);

class EvdevHotkeySource : public desktop::HotkeySource {
public:
  using Clock = std::function<std::chrono::milliseconds()>;
  struct Options {
    std::filesystem::path folder = "/dev/input";
    KeyboardProbe isKeyboard = isKeyboardDevice;
    // On the devices' clock (set to CLOCK_MONOTONIC on open): the time of a release that
    // no record carries, when a keyboard goes away with the hotkey held.
    Clock now;
  };

  EvdevHotkeySource() : EvdevHotkeySource(Options{}) {}
  explicit EvdevHotkeySource(Options options);
  ~EvdevHotkeySource() override;
  EvdevHotkeySource(const EvdevHotkeySource&) = delete;
  EvdevHotkeySource& operator=(const EvdevHotkeySource&) = delete;

  std::optional<std::string> start(desktop::HotkeyKey key, desktop::HotkeySink& sink) override;
  void stop() override;
  // Readable when a keyboard sent something or the folder changed.
  int fd() const override { return epoll_; }
  void dispatch() override;

  // The names of the keyboards being read now, sorted.
  std::vector<std::string> openDevices() const;

private:
  struct Device {
    int fd = -1;
    int id = 0;
    std::string pending;  // the start of a record not complete yet
    bool dropping = false;  // the kernel dropped records: skip to the next report, then look
    std::set<uint16_t> held;  // of the keys we care for, those down now
  };

  void scan();
  void openDevice(const std::string& name);
  void closeDevice(const std::string& name);
  void readFolderChanges();
  // False when the device is gone.
  bool readDevice(Device& device);
  void feed(Device& device, uint16_t type, uint16_t code, int32_t value, std::chrono::milliseconds time);
  void resync(Device& device);
  bool relevant(uint16_t code) const;
  bool hotkeyHeld() const;
  bool ctrlAndAltOnly() const;
  // Delivers a press or release when the hotkey's state over all keyboards changed.
  void deliverHotkey(bool wasHeld, std::chrono::milliseconds time);

  Options options_;
  desktop::HotkeyKey key_ = desktop::HotkeyKey::rightAlt;
  desktop::HotkeySink* sink_ = nullptr;
  int epoll_ = -1;
  int inotify_ = -1;
  int nextID_ = 1;
  std::map<std::string, Device> devices_;
};

}  // namespace murvel::evdev
