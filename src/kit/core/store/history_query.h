// History list logic: place and target labels, the offered place filter, the search
// test and the grouping into day sections. Labels follow the calling task's language,
// so `places` and a following `sections` call must run under the same one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <unicode/calendar.h>

#include "kit/core/store/records.h"

namespace quorvin {

struct HistorySection {
  TimePoint day;  // start of the calendar day; also the section's identity
  std::vector<Dictation> items;  // newest first
  bool operator==(const HistorySection&) const = default;
};

class HistoryQuery {
public:
  HistoryQuery() = delete;

  static std::string place(const Dictation& d);
  static std::string target(const Dictation& d);
  // Labels by count, then by latest use; empty with fewer than two places.
  static std::vector<std::string> places(const std::vector<Dictation>& dictations);
  // The place filter (exact Unicode text) and a case- and diacritic-blind search of
  // the trimmed query in text and original.
  static bool matches(const Dictation& d, const std::optional<std::string>& place, std::string_view query);
  static std::vector<HistorySection> sections(const std::vector<Dictation>& dictations,
                                              const std::optional<std::string>& place, std::string_view query,
                                              const icu::Calendar& calendar);

  // Spoken forms for screen readers.
  static std::string placeAccessibility(const Dictation& d);
  static std::string targetAccessibility(const Dictation& d);

  // Case-, diacritic- and width-blind form used by the search.
  static std::string searchFold(std::string_view s);
};

}  // namespace quorvin
