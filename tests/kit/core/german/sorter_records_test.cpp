#include <unordered_set>

#include <gtest/gtest.h>

#include "german_test_support.h"
#include "kit/core/german/sorter_records.h"

namespace quorvin {
namespace {

using testing::at;

TEST(SortResult, KindCountAndEmptiness) {
  SortResult r;
  r.leftover = {"nur Text"};
  EXPECT_TRUE(r.isEmpty());
  EXPECT_EQ(r.kind(), SortResult::Kind::text);
  EXPECT_EQ(r.thingCount(), 0);

  r.listItems = {ReminderDraft("Milch"), ReminderDraft("Eier"), ReminderDraft("Brot")};
  EXPECT_EQ(r.thingCount(), 1);
  EXPECT_EQ(r.kind(), SortResult::Kind::list);
  r.tasks = {ReminderDraft("Auto waschen"), ReminderDraft("Steuer")};
  EXPECT_EQ(r.thingCount(), 3);
  EXPECT_EQ(r.kind(), SortResult::Kind::list);
  r.events = {EventDraft("Zahnarzt", at(2024, 1, 11, 10), 60)};
  EXPECT_EQ(r.kind(), SortResult::Kind::mixed);
  EXPECT_FALSE(r.isEmpty());

  SortResult tasksOnly;
  tasksOnly.tasks = {ReminderDraft("Steuer")};
  EXPECT_EQ(tasksOnly.kind(), SortResult::Kind::list);
  SortResult eventOnly;
  eventOnly.events = {EventDraft("Zahnarzt", at(2024, 1, 11, 10), 60)};
  EXPECT_EQ(eventOnly.kind(), SortResult::Kind::event);
  eventOnly.tasks = tasksOnly.tasks;
  EXPECT_EQ(eventOnly.kind(), SortResult::Kind::mixed);
}

TEST(SortResult, LeftoverIsInNotesLooksAtEventsAndTasksOnly) {
  SortResult r;
  r.leftover = {"Rest"};
  r.listItems = {ReminderDraft("Milch", std::nullopt, false, std::string("Notiz"))};
  EXPECT_FALSE(r.leftoverIsInNotes());
  r.tasks = {ReminderDraft("Steuer", std::nullopt, false, std::string("Notiz"))};
  EXPECT_TRUE(r.leftoverIsInNotes());
  r.leftover.clear();
  EXPECT_FALSE(r.leftoverIsInNotes());
}

TEST(SorterRecords, EqualityIgnoresIdAndNotes) {
  ReminderDraft a("Milch", at(2024, 1, 11), false, std::string("eins"));
  ReminderDraft b("Milch", at(2024, 1, 11), false, std::string("zwei"));
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<ReminderDraft>()(a), std::hash<ReminderDraft>()(b));
  EXPECT_NE(a, ReminderDraft("Milch", at(2024, 1, 11), true));
  EXPECT_NE(a, ReminderDraft("Milch"));

  EventDraft e("Zahnarzt", at(2024, 1, 11, 10), 90, std::string("x"));
  EventDraft f("Zahnarzt", at(2024, 1, 11, 10), 90);
  EXPECT_EQ(e, f);
  EXPECT_EQ(std::hash<EventDraft>()(e), std::hash<EventDraft>()(f));
  EXPECT_EQ(e.end(), at(2024, 1, 11, 11, 30));
}

TEST(SortResult, KindRawValuesAreExact) {
  EXPECT_EQ(SortResult::kindFromRaw("mixed"), SortResult::Kind::mixed);
  EXPECT_EQ(SortResult::kindFromRaw("Mixed"), std::nullopt);
  for (auto k : {SortResult::Kind::text, SortResult::Kind::list, SortResult::Kind::event, SortResult::Kind::mixed})
    EXPECT_EQ(SortResult::kindFromRaw(SortResult::rawValue(k)), k);
}

}  // namespace
}  // namespace quorvin
