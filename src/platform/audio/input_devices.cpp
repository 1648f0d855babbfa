/*
 * Turns the server's source list into a sorted list of microphones to choose from: it filters
 * first, then orders by the collation rules of the default locale, or by folded text when no
 * collator can be created.
 */
#include "platform/audio/input_devices.h"

#include <algorithm>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "base/text.h"

namespace murvel::audio {

void sortByName(std::vector<AudioInputDevice>& devices) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
  // U_FAILURE is false for ICU warnings, such as falling back to the root locale's rules, so just
  // real errors lead to the simpler folded order.
  if (U_FAILURE(status) || !collator) {
    std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
      return text::folded(a.name) < text::folded(b.name);
    });
    return;
  }
  // Secondary strength: letter case does not count, accents do.
  collator->setStrength(icu::Collator::SECONDARY);
  std::stable_sort(devices.begin(), devices.end(), [&](const auto& a, const auto& b) {
    UErrorCode s = U_ZERO_ERROR;
    return collator->compareUTF8(a.name, b.name, s) == UCOL_LESS;
  });
}

std::vector<AudioInputDevice> inputDevicesFrom(const std::vector<pulse::SourceInfo>& sources) {
  std::vector<AudioInputDevice> devices;
  for (const auto& s : sources) {
    if (s.isMonitor || s.name.empty() || s.description.empty()) continue;
    devices.push_back({s.index, s.name, s.description});
  }
  sortByName(devices);
  return devices;
}

}  // namespace murvel::audio
