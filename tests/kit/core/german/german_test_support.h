// Fixed reference time for the German text tests: Wednesday 10 January 2024, 09:00,
// in Berlin.
#pragma once

#include <string>
#include <vector>

#include "kit/core/german/calendar.h"

namespace quorvin::testing {

inline const Calendar& berlin() {
  static const Calendar c = Calendar::gregorian("Europe/Berlin");
  return c;
}

inline TimePoint at(int year, int month, int day, int hour = 0, int minute = 0) {
  return *berlin().settingTime(*berlin().date(year, month, day), hour, minute);
}

inline TimePoint now() { return at(2024, 1, 10, 9, 0); }

}  // namespace quorvin::testing
