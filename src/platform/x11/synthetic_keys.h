// The key events our paste sends through XTest, remembered so that the hotkey monitor can
// tell them from the user's own presses. An XTest event that matches an expected stroke is
// ours and consumed; every other XTest event (a test driver, an on-screen keyboard) counts
// as the user's. Expectations not seen within a second are forgotten, and none are kept
// while no monitor is watching. Pure.
#pragma once

#include <chrono>
#include <deque>
#include <vector>

namespace murvel::x11 {

struct KeyStroke {
  unsigned keycode = 0;
  bool press = false;
  bool operator==(const KeyStroke&) const = default;
};

class SyntheticKeyLedger {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kExpiry{1000};

  // Only a running monitor consumes expectations; without one they are not recorded.
  void setActive(bool active);
  bool isActive() const { return active_; }

  void expect(const std::vector<KeyStroke>& strokes, TimePoint now);
  // Forgets strokes that were expected but could not be sent.
  void withdraw(const std::vector<KeyStroke>& strokes);
  // True when an XTest event with this key and direction was expected (and is now consumed).
  bool consume(unsigned keycode, bool press, TimePoint now);
  size_t pending() const { return expected_.size(); }

private:
  struct Entry {
    KeyStroke stroke;
    TimePoint at;
  };
  void expire(TimePoint now);
  std::deque<Entry> expected_;
  bool active_ = false;
};

}  // namespace murvel::x11
