#include <gtest/gtest.h>

#include "german_test_support.h"
#include "kit/core/german/sorter.h"

namespace quorvin::Sorter {
namespace {

using testing::at;
using testing::berlin;
using testing::now;

TEST(SorterReminderTask, SpokenRemindersWithADate) {
  struct Case {
    const char* text;
    std::optional<std::string> title;
    std::optional<TimePoint> due;
    bool dueHasTime;
  } cases[] = {
      {"Erinnere mich morgen daran, Mama anzurufen", "Mama anzurufen", at(2024, 1, 11), false},
      {"Denk dran, morgen die Blumen zu gießen", "Blumen gießen", at(2024, 1, 11), false},
      {"Erinnere mich daran, dass ich morgen die Milch kaufe", "Milch", at(2024, 1, 11), false},
      {"Erinnere mich übermorgen um 8 an den Müll", "Müll", at(2024, 1, 12, 8), true},
      {"Erinnerst du mich morgen an Mama?", std::nullopt, std::nullopt, false},
      {"Morgen erinnere mich an Mama", std::nullopt, std::nullopt, false},
      {"Todo morgen Steuer machen", std::nullopt, std::nullopt, false},
      {"Erinnere mich an Mama", std::nullopt, std::nullopt, false},
      // Nothing left but the cue and the date.
      {"erinnert uns morgen", std::nullopt, std::nullopt, false},
      {"Aufgabe: morgen Steuer", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto r = reminderTask(c.text, now(), berlin());
    ASSERT_EQ(r.has_value(), c.title.has_value()) << c.text;
    if (!r) continue;
    EXPECT_EQ(r->title, *c.title) << c.text;
    EXPECT_EQ(r->due, c.due) << c.text;
    EXPECT_EQ(r->dueHasTime, c.dueHasTime) << c.text;
    EXPECT_FALSE(r->notes) << c.text;
  }
}

TEST(SorterTodoSentences, EnumerationsOfInfinitives) {
  // Two sentences of two pieces each before it: the to-do sentence is sentence 2, and its
  // first piece is at index 4, so the one is never taken for the other.
  std::vector<Piece> lead = {{"Milch", 0, false, false, false}, {"Eier", 0, false, false, false},
                             {"Brot", 1, false, false, false},  {"Käse", 1, false, false, false}};
  auto sentence = [&](std::vector<std::string> texts) {
    std::vector<Piece> ps = lead;
    for (auto& t : texts) ps.push_back({t, 2, false, false, false});
    return ps;
  };
  auto r = todoSentences(sentence({"Ich muss noch die Wäsche waschen", "das Auto putzen", "Mama anrufen"}), now(),
                         berlin());
  ASSERT_EQ(r.size(), 1u);
  ASSERT_TRUE(r.count(2));
  EXPECT_EQ(r.at(2).first, 4u);
  EXPECT_EQ(r.at(2).strip("Ich muss noch die Wäsche waschen"), "die Wäsche waschen");
  EXPECT_EQ(r.at(2).strip("Mama anrufen"), "Mama anrufen");

  EXPECT_TRUE(todoSentences(sentence({"Ich muss noch die Wäsche waschen", "das Auto putzen", "Mama anrufen",
                                      "dann ins Kino"}),
                            now(), berlin())
                  .empty());
  EXPECT_TRUE(todoSentences(sentence({"Ich muss noch die Wäsche waschen", "morgen das Auto putzen"}), now(), berlin())
                  .empty());
  EXPECT_TRUE(todoSentences(sentence({"Ich muss noch die Wäsche waschen"}), now(), berlin()).empty());
  std::vector<Piece> question = {{"Wir sollten die Fenster putzen", 0, true, false, false},
                                 {"den Rasen mähen", 0, true, false, false}};
  EXPECT_TRUE(todoSentences(question, now(), berlin()).empty());
}

TEST(SorterWholeText, DeadlinesAndTitles) {
  auto r = wholeText("Bitte den Bericht fertig machen bis Freitag. Danke!", now(), berlin());
  ASSERT_EQ(r.tasks.size(), 1u);
  EXPECT_EQ(r.tasks[0].title, "Bitte den Bericht fertig machen bis Freitag");
  EXPECT_EQ(r.tasks[0].notes, "Bitte den Bericht fertig machen bis Freitag. Danke!");
  EXPECT_EQ(r.tasks[0].due, at(2024, 1, 12));
  EXPECT_FALSE(r.tasks[0].dueHasTime);
  EXPECT_TRUE(r.listItems.empty() && r.events.empty() && r.leftover.empty() && !r.listTitle);

  auto t = wholeText("Bis morgen um 9 Uhr das Angebot schicken", now(), berlin());
  EXPECT_EQ(t.tasks[0].due, at(2024, 1, 11, 9));
  EXPECT_TRUE(t.tasks[0].dueHasTime);

  struct Case {
    const char* text;
    std::optional<TimePoint> start;
  } cases[] = {
      {"Kannst du das bis Freitag schaffen? Ich brauche es bis Montag.", at(2024, 1, 15)},
      {"Erst bis Mittwoch, spätestens bis Freitag", std::nullopt},
      {"bis nächste Woche", std::nullopt},
      {"bis zum 3. Mai", at(2024, 5, 3)},
      {"bis spätestens Montag", at(2024, 1, 15)},
      {"bis am Montag", at(2024, 1, 15)},
      {"bis Ende der Woche am Montag", std::nullopt},
      {"bis 10 Uhr", std::nullopt},
  };
  for (const Case& c : cases) {
    auto d = deadline(c.text, now(), berlin());
    ASSERT_EQ(d.has_value(), c.start.has_value()) << c.text;
    if (d) {
      EXPECT_EQ(d->start(now(), berlin()), c.start) << c.text;
    }
  }
}

TEST(SorterWholeText, ReminderTitleCutsLongSentences) {
  std::string sixty(60, 'a');
  EXPECT_EQ(reminderTitle(sixty, 60), sixty);
  std::string eighty = "Dies ist ein sehr langer erster Satz, der weit über sechzig Zeichen hinausgeht, ja";
  EXPECT_EQ(reminderTitle(eighty, 60), "Dies ist ein sehr langer erster Satz, der weit über sechzig…");
  EXPECT_EQ(reminderTitle("...", 60), "...");
  EXPECT_EQ(reminderTitle("Erste Zeile\nzweite Zeile", 60), "Erste Zeile");
  EXPECT_EQ(reminderTitle("Erste Zeile\r\nzweite Zeile", 60), "Erste Zeile");
  EXPECT_EQ(reminderTitle(std::string(70, 'x'), 60), std::string(60, 'x') + "…");
}

}  // namespace
}  // namespace quorvin::Sorter
