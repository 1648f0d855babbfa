// A folder standing in for /dev/input in tests: named pipes that carry input_event
// records as device nodes would.
#pragma once

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/uuid.h"

namespace murvel::evdev {

struct Record {
  uint16_t type;
  uint16_t code;
  int32_t value;
  int64_t ms = 0;
};

inline Record key(uint16_t code, int32_t value, int64_t ms) { return {EV_KEY, code, value, ms}; }
inline Record report() { return {EV_SYN, SYN_REPORT, 0}; }
inline Record dropped() { return {EV_SYN, SYN_DROPPED, 0}; }

inline std::string bytesOf(const std::vector<Record>& records) {
  std::string bytes;
  for (const auto& r : records) {
    input_event e{};
    e.input_event_sec = static_cast<decltype(e.input_event_sec)>(r.ms / 1000);
    e.input_event_usec = static_cast<decltype(e.input_event_usec)>((r.ms % 1000) * 1000);
    e.type = r.type;
    e.code = r.code;
    e.value = r.value;
    bytes.append(reinterpret_cast<const char*>(&e), sizeof(e));
  }
  return bytes;
}

// A folder standing in for /dev/input; its nodes are pipes this side writes into.
class ScratchInput {
public:
  ScratchInput() : folder_(std::filesystem::temp_directory_path() / ("murvel-evdev-" + Uuid::random().str())) {
    std::filesystem::create_directories(folder_);
  }
  ~ScratchInput() {
    for (auto& [name, fd] : writers_) ::close(fd);
    std::filesystem::remove_all(folder_);
  }
  const std::filesystem::path& folder() const { return folder_; }

  // A pipe node with this side's end open, so that it never reads as ended.
  void plug(const std::string& name) {
    ASSERT_EQ(mkfifo((folder_ / name).c_str(), 0600), 0) << name;
    const int fd = ::open((folder_ / name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name;
    writers_[name] = fd;
  }
  void unplug(const std::string& name) { std::filesystem::remove(folder_ / name); }
  // The device's last writer leaves: the reading end sees the node end.
  void hangUp(const std::string& name) {
    ::close(writers_.at(name));
    writers_.erase(name);
  }
  void send(const std::string& name, const std::string& bytes) {
    ASSERT_EQ(::write(writers_.at(name), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void send(const std::string& name, const std::vector<Record>& records) { send(name, bytesOf(records)); }

private:
  std::filesystem::path folder_;
  std::map<std::string, int> writers_;
};

}  // namespace murvel::evdev
