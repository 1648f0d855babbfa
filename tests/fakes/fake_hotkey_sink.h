// A hotkey sink that writes down what it receives, one line per event: "press@10",
// "release@20", "key space@30".
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/desktop/capabilities.h"

namespace murvel::desktop {

class FakeHotkeySink : public HotkeySink {
public:
  void hotkeyChanged(bool press, std::chrono::milliseconds time) override {
    events.push_back(std::string(press ? "press" : "release") + "@" + std::to_string(time.count()));
  }
  void keyDown(const KeyDown& key, std::chrono::milliseconds time) override {
    std::string what = key.isEscape ? "escape" : key.isSpace ? "space" : "other";
    if (key.ctrlAndAltOnly) what += "+ctrl+alt";
    events.push_back("key " + what + "@" + std::to_string(time.count()));
  }
  std::vector<std::string> events;
};

}  // namespace murvel::desktop
