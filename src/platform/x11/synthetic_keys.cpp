#include "platform/x11/synthetic_keys.h"

#include <algorithm>

namespace murvel::x11 {

void SyntheticKeyLedger::setActive(bool active) {
  active_ = active;
  if (!active_) expected_.clear();
}

void SyntheticKeyLedger::expect(const std::vector<KeyStroke>& strokes, TimePoint now) {
  if (!active_) return;
  expire(now);
  for (const auto& s : strokes) expected_.push_back({s, now});
}

void SyntheticKeyLedger::withdraw(const std::vector<KeyStroke>& strokes) {
  for (const auto& s : strokes) {
    auto it = std::find_if(expected_.begin(), expected_.end(), [&](const Entry& e) { return e.stroke == s; });
    if (it != expected_.end()) expected_.erase(it);
  }
}

bool SyntheticKeyLedger::consume(unsigned keycode, bool press, TimePoint now) {
  expire(now);
  const KeyStroke s{keycode, press};
  auto it = std::find_if(expected_.begin(), expected_.end(), [&](const Entry& e) { return e.stroke == s; });
  if (it == expected_.end()) return false;
  expected_.erase(it);
  return true;
}

void SyntheticKeyLedger::expire(TimePoint now) {
  while (!expected_.empty() && now - expected_.front().at > kExpiry) expected_.pop_front();
}

}  // namespace murvel::x11
