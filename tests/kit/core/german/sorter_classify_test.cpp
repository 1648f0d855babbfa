#include <gtest/gtest.h>

#include "german_test_support.h"
#include "kit/core/german/sorter.h"

namespace quorvin::Sorter {
namespace {

using testing::at;
using testing::berlin;
using testing::now;

struct Expect {
  Part::Kind kind;
  std::string title;
  std::optional<TimePoint> when = std::nullopt;  // task due or event start
  bool hasTime = false;
  int duration = 0;
};

TEST(SorterClassify, Pieces) {
  struct Case {
    const char* text;
    Expect expect;
  } cases[] = {
      {"Milch", {Part::Kind::item, "Milch"}},
      {"Milch Eier Brot Butter Käse", {Part::Kind::text, ""}},
      {"Ich brauche Milch", {Part::Kind::text, ""}},
      {"nicht vergessen Milch", {Part::Kind::task, "Milch"}},
      {"morgen Auto waschen", {Part::Kind::task, "Auto waschen", at(2024, 1, 11)}},
      {"Zahnarzt morgen um 10 Uhr", {Part::Kind::event, "Zahnarzt", at(2024, 1, 11, 10), true, 60}},
      {"Zahnarzt morgen um 10 Uhr für eine halbe Stunde", {Part::Kind::event, "Zahnarzt", at(2024, 1, 11, 10), true, 30}},
      {"Erinnere mich Zahnarzt morgen um 10 Uhr", {Part::Kind::task, "Zahnarzt", at(2024, 1, 11, 10), true}},
      {"um 15 Uhr kommt Anna", {Part::Kind::text, ""}},
      {"Treffen nächste Woche am Montag", {Part::Kind::text, ""}},
      {"Treffen nächste Woche", {Part::Kind::item, "Treffen nächste Woche"}},
      {"Konzert am 3. Mai 2025 Uhr", {Part::Kind::text, ""}},
      {"ich treffe mich morgen um 12 mit Anna", {Part::Kind::event, "Treffen mit Anna", at(2024, 1, 11, 12), true, 60}},
      {"ich habe morgen um 9 Zahnarzttermin", {Part::Kind::event, "Zahnarzttermin", at(2024, 1, 11, 9), true, 60}},
      {"Die Party findet am Freitag um 8 statt", {Part::Kind::event, "Party", at(2024, 1, 12, 8), true, 60}},
  };
  for (const Case& c : cases) {
    Part p = classify(c.text, now(), berlin());
    ASSERT_EQ(p.kind, c.expect.kind) << c.text;
    switch (p.kind) {
      case Part::Kind::item: EXPECT_EQ(p.title, c.expect.title) << c.text; break;
      case Part::Kind::task:
        EXPECT_EQ(p.task->title, c.expect.title) << c.text;
        EXPECT_EQ(p.task->due, c.expect.when) << c.text;
        EXPECT_EQ(p.task->dueHasTime, c.expect.hasTime) << c.text;
        break;
      case Part::Kind::event:
        EXPECT_EQ(p.event->title, c.expect.title) << c.text;
        EXPECT_EQ(p.event->start, *c.expect.when) << c.text;
        EXPECT_EQ(p.event->durationMinutes, c.expect.duration) << c.text;
        break;
      case Part::Kind::text: break;
    }
  }
}

TEST(SorterClassify, LeadInRewriters) {
  EXPECT_EQ(meetingTitle("Das Meeting ist"), "Das Meeting ");
  EXPECT_EQ(meetingTitle("Die Party findet statt"), "Die Party");
  EXPECT_EQ(meetingTitle("wir treffen uns"), "Treffen");
  EXPECT_EQ(meetingTitle("Wir treffen uns  mit Tom\t"), "Treffen mit Tom");
  EXPECT_EQ(meetingTitle("Milch holen"), "Milch holen");
  EXPECT_EQ(stripSpeakerLeadIn("ich habe Zahnarzttermin"), "Zahnarzttermin");
  EXPECT_EQ(stripSpeakerLeadIn("ich habe Hunger"), "ich habe Hunger");
  EXPECT_EQ(stripSpeakerLeadIn("wir müssen zum Amt"), "zum Amt");
  EXPECT_EQ(stripEventLeadIn("gibt es Kuchen"), "Kuchen");
  EXPECT_EQ(stripEventLeadIn("hat Anna Geburtstag"), "Geburtstag");
  EXPECT_EQ(stripEventLeadIn("Kuchen"), "Kuchen");
}

TEST(SorterClassify, DateRemnants) {
  struct Case {
    const char* text;
    bool remnant;
  } cases[] = {{"Treffen Uhr", true}, {"nächste Party", true}, {"Konzert 2025", true}, {"Konzert 1899", false},
               {"Konzert 2101", false}, {"Konzert", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(hasDateRemnant(c.text), c.remnant) << c.text;
}

}  // namespace
}  // namespace quorvin::Sorter
