/*
 * Builds the drafts the sorter proposes and answers questions about a finished result. The answers
 * are worked out from the result's vectors on each call, so they follow later changes to them.
 * Hashing uses a subset of the fields that equality compares, which keeps equal drafts on equal
 * hashes.
 */
#include "kit/core/german/sorter_records.h"

#include <chrono>
#include <functional>

namespace quorvin {

// Draws a new id for each construction, while copying a draft keeps its id.
ReminderDraft::ReminderDraft(std::string title_, std::optional<TimePoint> due_, bool dueHasTime_,
                             std::optional<std::string> notes_)
    : id(Uuid::random()), title(std::move(title_)), due(due_), dueHasTime(dueHasTime_), notes(std::move(notes_)) {}

EventDraft::EventDraft(std::string title_, TimePoint start_, int durationMinutes_, std::optional<std::string> notes_)
    : id(Uuid::random()), title(std::move(title_)), start(start_), durationMinutes(durationMinutes_),
      notes(std::move(notes_)) {}

TimePoint EventDraft::end() const {
  // Widening before the multiplication keeps long durations from overflowing int; 90 minutes give
  // 5400 seconds.
  return start + std::chrono::seconds(static_cast<std::int64_t>(durationMinutes) * 60);
}

// Tasks count as a list just as list items do, and either together with events is mixed. Leftover
// text has no influence.
SortResult::Kind SortResult::kind() const {
  if (!listItems.empty()) return events.empty() ? Kind::list : Kind::mixed;
  if (!tasks.empty()) return events.empty() ? Kind::list : Kind::mixed;
  return events.empty() ? Kind::text : Kind::event;
}

bool SortResult::isEmpty() const { return listItems.empty() && tasks.empty() && events.empty(); }

// The whole list counts as one thing: five list items, two tasks and one event give 4.
int SortResult::thingCount() const {
  return static_cast<int>(tasks.size() + events.size()) + (listItems.empty() ? 0 : 1);
}

// Does not compare texts: with leftover present, one event or task that has notes is enough.
bool SortResult::leftoverIsInNotes() const {
  if (leftover.empty()) return false;
  for (const EventDraft& e : events)
    if (e.notes) return true;
  for (const ReminderDraft& t : tasks)
    if (t.notes) return true;
  return false;
}

std::optional<SortResult::Kind> SortResult::kindFromRaw(std::string_view raw) {
  // A new kind must be added to this loop as well as to rawValue, or its name will not be read
  // back.
  for (Kind k : {Kind::text, Kind::list, Kind::event, Kind::mixed})
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

std::string_view SortResult::rawValue(Kind kind) {
  switch (kind) {
    case Kind::text: return "text";
    case Kind::list: return "list";
    case Kind::event: return "event";
    case Kind::mixed: return "mixed";
  }
  return "text";
}

namespace Sorter {

Part Part::item(std::string title) {
  Part p;
  p.kind = Kind::item;
  p.title = std::move(title);
  return p;
}
Part Part::makeTask(ReminderDraft draft) {
  Part p;
  p.kind = Kind::task;
  p.task = std::move(draft);
  return p;
}
Part Part::makeEvent(EventDraft draft) {
  Part p;
  p.kind = Kind::event;
  p.event = std::move(draft);
  return p;
}
Part Part::text() { return Part{}; }

}  // namespace Sorter

}  // namespace quorvin

namespace {
// The result depends on the order of the calls, so fields must be mixed in a fixed order.
std::size_t combine(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }
std::size_t hashTime(murvel::TimePoint t) { return std::hash<long long>()(t.time_since_epoch().count()); }
}  // namespace

// Drafts that differ only in dueHasTime share a hash, which is allowed; operator== tells them
// apart.
std::size_t std::hash<quorvin::ReminderDraft>::operator()(const quorvin::ReminderDraft& d) const noexcept {
  std::size_t h = std::hash<std::string>()(d.title);
  // Absence and presence are hashed as distinct markers before the date.
  h = combine(h, d.due ? 1 : 0);
  if (d.due) h = combine(h, hashTime(*d.due));
  return h;
}

std::size_t std::hash<quorvin::EventDraft>::operator()(const quorvin::EventDraft& d) const noexcept {
  // The duration is left out although equality compares it, so such events merely collide.
  return combine(std::hash<std::string>()(d.title), hashTime(d.start));
}
