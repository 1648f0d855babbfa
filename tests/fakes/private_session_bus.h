// A session bus of the test's own: a dbus-daemon on an address in a folder of its own,
// which this process uses as its session bus (DBUS_SESSION_BUS_ADDRESS) until the bus
// goes. A fake desktop service can then take its well-known name even where the desktop's
// real one runs (or was started by an earlier test) on the shared bus. Set it up before
// anything in the process connects to the session bus: a connection made earlier stays on
// the old one.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace murvel::testing {

class PrivateSessionBus {
public:
  PrivateSessionBus() {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("murvel-bus-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    address_ = "unix:path=" + (dir_ / "bus").string();
    const std::string addressArg = "--address=" + address_;
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", addressArg.c_str(), nullptr};
    if (::posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      daemon_ = 0;
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dir_ / "bus") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(dir_ / "bus")) return;
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) oldAddress_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    running_ = true;
  }

  ~PrivateSessionBus() {
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
    if (running_) {
      if (oldAddress_.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      else
        ::setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_.c_str(), 1);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // False when dbus-daemon could not be started or did not listen in time.
  bool running() const { return running_; }
  const std::string& address() const { return address_; }

private:
  std::filesystem::path dir_;
  std::string address_;
  pid_t daemon_ = 0;
  std::string oldAddress_;
  bool running_ = false;
};

}  // namespace murvel::testing
