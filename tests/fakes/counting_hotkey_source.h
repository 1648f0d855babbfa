// A hotkey source that only counts: how many were made, started and stopped.
#pragma once

#include "platform/desktop/capabilities.h"

namespace murvel::testing {

class CountingHotkeySource : public desktop::HotkeySource {
public:
  struct Counts {
    int made = 0;
    int started = 0;
    int stopped = 0;
  };
  explicit CountingHotkeySource(Counts& counts) : counts_(counts) { ++counts_.made; }
  std::optional<std::string> start(desktop::HotkeyKey, desktop::HotkeySink&) override {
    ++counts_.started;
    return std::nullopt;
  }
  void stop() override { ++counts_.stopped; }

private:
  Counts& counts_;
};

}  // namespace murvel::testing
