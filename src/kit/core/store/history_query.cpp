#include "kit/core/store/history_query.h"

#include <algorithm>
#include <map>
#include <memory>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include "base/text.h"
#include "kit/core/foundation/l10n.h"

namespace quorvin {

namespace text = murvel::text;

namespace {

bool hasAppName(const Dictation& d) { return d.sourceAppName && !d.sourceAppName->empty(); }

UDate toUDate(TimePoint t) {
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

TimePoint startOfDay(const icu::Calendar& calendar, TimePoint t) {
  std::unique_ptr<icu::Calendar> c(calendar.clone());
  UErrorCode s = U_ZERO_ERROR;
  c->setTime(toUDate(t), s);
  c->set(UCAL_HOUR_OF_DAY, 0);
  c->set(UCAL_MINUTE, 0);
  c->set(UCAL_SECOND, 0);
  c->set(UCAL_MILLISECOND, 0);
  UDate day = c->getTime(s);
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(static_cast<int64_t>(day))));
}

}  // namespace

std::string HistoryQuery::place(const Dictation& d) {
  if (hasAppName(d)) return *d.sourceAppName;
  return d.origin == DictationOrigin::keyboard ? L10n::string(L10n::key("history.place.keyboard"))
                                               : L10n::string(L10n::key("history.place.app"));
}

std::string HistoryQuery::target(const Dictation& d) {
  if (hasAppName(d)) return *d.sourceAppName;
  if (d.origin == DictationOrigin::keyboard) return L10n::string(L10n::key("history.place.keyboard"));
  if (d.copied.value_or(false)) return L10n::string(L10n::key("history.target.copied"));
  return word(d.goal);
}

std::vector<std::string> HistoryQuery::places(const std::vector<Dictation>& dictations) {
  struct Tally {
    int count = 0;
    TimePoint latest = TimePoint::min();
  };
  std::map<std::string, Tally> tallies;
  std::vector<std::string> order;
  for (const Dictation& d : dictations) {
    std::string label = place(d);
    auto [it, fresh] = tallies.try_emplace(label);
    if (fresh) order.push_back(label);
    ++it->second.count;
    if (d.createdAt >= it->second.latest) it->second.latest = d.createdAt;
  }
  if (order.size() < 2) return {};
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    const Tally &x = tallies[a], &y = tallies[b];
    if (x.count != y.count) return x.count > y.count;
    return x.latest > y.latest;
  });
  return order;
}

std::string HistoryQuery::searchFold(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text::folded(s);
  icu::UnicodeString decomposed = nfd->normalize(text::toIcu(s), status);
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    i += U16_LENGTH(c);
  }
  stripped.foldCase();
  return text::toUtf8(stripped);
}

bool HistoryQuery::matches(const Dictation& d, const std::optional<std::string>& placeFilter, std::string_view query) {
  if (placeFilter && !kitjson::sameText(place(d), *placeFilter)) return false;
  std::string q = text::trimmed(query);
  if (q.empty()) return true;
  std::string needle = searchFold(q);
  return searchFold(d.text).find(needle) != std::string::npos ||
         searchFold(d.original).find(needle) != std::string::npos;
}

std::vector<HistorySection> HistoryQuery::sections(const std::vector<Dictation>& dictations,
                                                   const std::optional<std::string>& placeFilter,
                                                   std::string_view query, const icu::Calendar& calendar) {
  std::vector<Dictation> kept;
  for (const Dictation& d : dictations)
    if (matches(d, placeFilter, query)) kept.push_back(d);
  std::stable_sort(kept.begin(), kept.end(), [](const Dictation& a, const Dictation& b) { return a.createdAt > b.createdAt; });
  std::vector<HistorySection> out;
  for (Dictation& d : kept) {
    TimePoint day = startOfDay(calendar, d.createdAt);
    if (out.empty() || out.back().day != day) out.push_back({day, {}});
    out.back().items.push_back(std::move(d));
  }
  return out;
}

}  // namespace quorvin
