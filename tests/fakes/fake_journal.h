// The effects of the fake dictation services in the order they happened, across roles
// ("recorder.start", "cue.stop", "inject", "hud.show", ...).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace murvel::testing {

struct FakeJournal {
  std::vector<std::string> events;
  void add(std::string event) { events.push_back(std::move(event)); }
  size_t count(const std::string& event) const {
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
  }
};

}  // namespace murvel::testing
