// What the sorter of dictated notes proposes: list items and tasks, calendar events,
// and the outcome for a whole note. In memory only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_date.h"
#include "base/uuid.h"

namespace quorvin {

using murvel::TimePoint;
using murvel::Uuid;

// One list item (title only) or one task.
struct ReminderDraft {
  ReminderDraft(std::string title, std::optional<TimePoint> due = std::nullopt, bool dueHasTime = false,
                std::optional<std::string> notes = std::nullopt);

  Uuid id;  // fresh at creation
  std::string title;
  std::optional<TimePoint> due;
  bool dueHasTime = false;
  std::optional<std::string> notes;

  // Identity and notes take no part.
  bool operator==(const ReminderDraft& o) const {
    return title == o.title && due == o.due && dueHasTime == o.dueHasTime;
  }
};

struct EventDraft {
  EventDraft(std::string title, TimePoint start, int durationMinutes, std::optional<std::string> notes = std::nullopt);

  Uuid id;
  std::string title;
  TimePoint start;
  int durationMinutes;
  std::optional<std::string> notes;

  TimePoint end() const;
  bool operator==(const EventDraft& o) const {
    return title == o.title && start == o.start && durationMinutes == o.durationMinutes;
  }
};

struct SortResult {
  enum class Kind { text, list, event, mixed };

  std::vector<ReminderDraft> listItems;
  std::vector<ReminderDraft> tasks;
  std::vector<EventDraft> events;
  std::vector<std::string> leftover;
  std::optional<std::string> listTitle;

  Kind kind() const;
  bool isEmpty() const;
  int thingCount() const;
  bool leftoverIsInNotes() const;
  bool operator==(const SortResult&) const = default;

  static std::optional<Kind> kindFromRaw(std::string_view raw);
  static std::string_view rawValue(Kind kind);
};

namespace Sorter {

// The classification of one piece of a note.
struct Part {
  enum class Kind { item, task, event, text };
  Kind kind = Kind::text;
  std::string title;                   // item
  std::optional<ReminderDraft> task;   // task
  std::optional<EventDraft> event;     // event

  static Part item(std::string title);
  static Part makeTask(ReminderDraft draft);
  static Part makeEvent(EventDraft draft);
  static Part text();
};

}  // namespace Sorter

}  // namespace quorvin

template <>
struct std::hash<quorvin::ReminderDraft> {
  std::size_t operator()(const quorvin::ReminderDraft& d) const noexcept;
};
template <>
struct std::hash<quorvin::EventDraft> {
  std::size_t operator()(const quorvin::EventDraft& d) const noexcept;
};
