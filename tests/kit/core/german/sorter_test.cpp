#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "german_test_support.h"
#include "kit/core/german/sorter.h"

namespace quorvin::Sorter {
namespace {

using testing::at;
using testing::berlin;
using testing::now;

std::vector<std::string> titles(const std::vector<ReminderDraft>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.title);
  return out;
}

using V = std::vector<std::string>;

bool leftoverOnly(const SortResult& r, const std::string& text) {
  return r.listItems.empty() && r.tasks.empty() && r.events.empty() && !r.listTitle && r.leftover == V{text};
}

SortResult sortNote(std::string_view text, bool explicit_ = false) { return sort(text, now(), berlin(), explicit_); }

TEST(SorterSort, EmptyEnglishAndTooLittle) {
  EXPECT_EQ(sortNote(" \n\t "), SortResult{});
  EXPECT_TRUE(leftoverOnly(sortNote("Call mom at 5 pm"), "Call mom at 5 pm"));
  EXPECT_TRUE(leftoverOnly(sortNote("Milch und Eier"), "Milch und Eier"));
  EXPECT_EQ(titles(sortNote("Milch und Eier", true).listItems), V({"Milch", "Eier"}));
  EXPECT_TRUE(leftoverOnly(sortNote("Neue Zeile"), "Neue Zeile"));
  EXPECT_TRUE(leftoverOnly(sortNote("Neue Zeile", true), "Neue Zeile"));
}

TEST(SorterSort, Lists) {
  struct Case {
    const char* text;
    V items;
    std::optional<std::string> title;
  } cases[] = {
      {"Milch, Eier, Brot", {"Milch", "Eier", "Brot"}, std::nullopt},
      {"Einkaufsliste: Milch, Eier", {"Milch", "Eier"}, "Einkaufsliste"},
      {"1. Milch 2. Eier 3. Brot", {"Milch", "Eier", "Brot"}, std::nullopt},
      {"- Milch\n- Eier", {"Milch", "Eier"}, std::nullopt},
      {"Wir brauchen noch Milch, Butter und Käse.", {"Milch", "Butter", "Käse"}, std::nullopt},
      {"Milch Eier Brot", {"Milch", "Eier", "Brot"}, std::nullopt},
      {"einkaufsliste: Äpfel, Birnen\nliste: Salz", {"Äpfel", "Birnen", "Salz"}, "Einkaufsliste"},
  };
  for (const Case& c : cases) {
    SortResult r = sortNote(c.text);
    EXPECT_EQ(titles(r.listItems), c.items) << c.text;
    EXPECT_EQ(r.listTitle, c.title) << c.text;
    EXPECT_TRUE(r.leftover.empty()) << c.text;
  }
}

TEST(SorterSort, ListTitleWithoutItemsIsDropped) {
  EXPECT_TRUE(leftoverOnly(sortNote("einkaufsliste"), "einkaufsliste"));
  SortResult r = sortNote("einkaufsliste", true);
  ASSERT_EQ(r.tasks.size(), 1u);
  EXPECT_EQ(r.tasks[0].title, "einkaufsliste");
  EXPECT_EQ(r.tasks[0].notes, "einkaufsliste");
}

TEST(SorterSort, CueAloneCarriesToTheNextPiece) {
  SortResult r = sortNote("Nicht vergessen: Milch, Eier");
  EXPECT_EQ(titles(r.tasks), V({"Milch"}));
  EXPECT_FALSE(r.tasks[0].due);
  // One item next to a task is too few for a list: it goes back to the text.
  EXPECT_TRUE(r.listItems.empty());
  EXPECT_EQ(r.leftover, V({"Eier"}));
}

TEST(SorterSort, EventsAndTheirItems) {
  SortResult r = sortNote("Zahnarzt morgen um 10, Versichertenkarte");
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].title, "Zahnarzt, Versichertenkarte");
  EXPECT_EQ(r.events[0].start, at(2024, 1, 11, 10));
  EXPECT_EQ(r.events[0].durationMinutes, 60);
  EXPECT_TRUE(r.listItems.empty());

  SortResult joined = sortNote("Morgen um 10: Zahnarzt");
  ASSERT_EQ(joined.events.size(), 1u);
  EXPECT_EQ(joined.events[0].title, "Zahnarzt");

  SortResult range = sortNote("Freitag von 9 bis 11 Uhr Workshop");
  ASSERT_EQ(range.events.size(), 1u);
  EXPECT_EQ(range.events[0].start, at(2024, 1, 12, 9));
  EXPECT_EQ(range.events[0].durationMinutes, 120);
}

TEST(SorterSort, DatedStatementStaysTextAndTheEventIsTheLead) {
  // Two sentences: the full stop after «10» does not end a sentence (it follows a
  // digit), so the whole note is one sentence and the later «heute» names the day.
  SortResult r = sortNote("Zahnarzt morgen um 10. Die Kinder spielen heute im Garten.");
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].title, "Zahnarzt Die Kinder spielen im Garten");
  EXPECT_EQ(r.events[0].start, at(2024, 1, 10, 10));
  EXPECT_TRUE(r.leftover.empty());

  // With a word before the full stop the sentences split as the note means.
  SortResult s = sortNote("Zahnarzt morgen um 10 Uhr. Die Kinder spielen heute im Garten.");
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0].title, "Zahnarzt");
  EXPECT_EQ(s.leftover, V({"Die Kinder spielen heute im Garten."}));
  EXPECT_EQ(s.events[0].notes, "Zahnarzt morgen um 10 Uhr. Die Kinder spielen heute im Garten.");
}

TEST(SorterSort, ProseStaysText) {
  const char* note = "Die Kinder spielen morgen im Garten. Milch, Eier, Brot";
  EXPECT_TRUE(leftoverOnly(sortNote(note), note));
  SortResult r = sortNote(note, true);
  ASSERT_EQ(r.tasks.size(), 1u);
  EXPECT_EQ(r.tasks[0].title, "Die Kinder spielen morgen im Garten");
  EXPECT_EQ(r.tasks[0].notes, note);
  const char* prose = "Ich glaube, wir sollten das Projekt noch einmal in Ruhe besprechen, bevor wir entscheiden.";
  EXPECT_TRUE(leftoverOnly(sortNote(prose), prose));
}

TEST(SorterSort, ListDateFromATitle) {
  // «Für morgen» is a date-only label, so it is joined to «Fenster putzen» before the
  // walk; the joined piece is no label and no list title, and «Rasen mähen» stays text.
  const char* note = "Für morgen: Fenster putzen, Rasen mähen";
  SortResult r = sortNote(note);
  EXPECT_TRUE(leftoverOnly(r, note));
  // Two of six words stay text: rather prose, so an explicit sort keeps the whole note.
  SortResult e = sortNote(note, true);
  ASSERT_EQ(e.tasks.size(), 1u);
  EXPECT_EQ(e.tasks[0].title, note);
  EXPECT_EQ(e.tasks[0].notes, note);
  EXPECT_FALSE(e.tasks[0].due);

  // A dated title followed by a piece that names a date itself is not joined.
  SortResult t = sortNote("Für Montag: Fenster putzen, Rasen mähen, Auto waschen");
  EXPECT_EQ(t.listTitle, std::nullopt);
}

TEST(SorterSort, ToDoSentencesAndReminders) {
  SortResult r = sortNote("Ich muss noch die Wäsche waschen, das Auto putzen und Mama anrufen.");
  EXPECT_EQ(titles(r.tasks), V({"Wäsche waschen", "Auto putzen", "Mama anrufen"}));
  EXPECT_TRUE(r.leftover.empty());

  SortResult m = sortNote("Erinnere mich morgen daran, Mama anzurufen. Erinnere mich übermorgen an den Müll.");
  EXPECT_EQ(titles(m.tasks), V({"Mama anzurufen", "Müll"}));
  EXPECT_EQ(m.tasks[0].due, at(2024, 1, 11));
  EXPECT_EQ(m.tasks[1].due, at(2024, 1, 12));
  EXPECT_TRUE(m.leftover.empty());
  EXPECT_FALSE(m.tasks[0].notes);
}

TEST(SorterSort, QuestionsStayText) {
  SortResult r = sortNote("Milch, Eier, Brot, Butter, Käse, Mehl, Zucker. Kommst du?");
  EXPECT_EQ(titles(r.listItems), V({"Milch", "Eier", "Brot", "Butter", "Käse", "Mehl", "Zucker"}));
  EXPECT_EQ(r.leftover, V({"Kommst du"}));
  // Three of six words in a question: rather prose.
  const char* note = "Milch, Eier, Brot. Kommst du morgen?";
  EXPECT_TRUE(leftoverOnly(sortNote(note), note));
}

TEST(SorterShape, OneWordPerPiece) {
  struct Case {
    const char* text;
    const char* shape;
  } cases[] = {
      {"Einkaufsliste", "Überschrift"},
      {"Neue Zeile", "Befehl"},
      {"Kommst du?", "Frage"},
      {"Milch Eier Brot", "Dinge"},
      {"Milch", "Ding"},
      {"Wir brauchen noch Milch", "Ding"},
      {"Wir brauchen mehr Zeit für das Projekt", "Text"},
      {"Ich komme morgen vorbei", "Text mit Zeit"},
      {"Zahnarzt morgen um 10", "Termin"},
      {"morgen Auto waschen", "Aufgabe"},
      {"Party: Chips, Cola", "Beschriftung, Ding, Ding"},
      {"  ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(c.text, now(), berlin()), c.shape) << c.text;
}

}  // namespace
}  // namespace quorvin::Sorter

namespace quorvin::Sorter {
namespace {

TEST(SorterSort, LineBreaksOfEitherKindSeparateItems) {
  for (const char* note : {"Milch\nEier\nBrot", "Milch\r\nEier\r\nBrot"}) {
    SortResult r = sort(note, testing::now(), testing::berlin(), false);
    EXPECT_EQ(titles(r.listItems), V({"Milch", "Eier", "Brot"})) << note;
  }
}

TEST(SorterSort, HugeNumbersNeitherCrashNorWrap) {
  for (const char* note : {"Zahnarzt in 99999999999999999999 Tagen um 10", "Zahnarzt in 2147483648 Tagen",
                           "Meeting am 1.1.9223372036854775807 um 9", "Workshop für 9223372036854775807 Stunden",
                           "Termin am 31.12.2262 um 23:59"}) {
    SortResult r = sort(note, testing::now(), testing::berlin(), true);
    EXPECT_EQ(r.thingCount() + static_cast<int>(r.leftover.size()) > 0, true) << note;
    for (const EventDraft& e : r.events) EXPECT_GE(e.start, testing::now()) << note;
  }
}

}  // namespace
}  // namespace quorvin::Sorter

namespace quorvin::Sorter {
namespace {

TEST(SorterSort, TheFirstTitleNamesTheListTheLastDatedTitleGivesTheDate) {
  SortResult r = sort("Einkaufsliste: Milch, Eier. Einkauf Montag: Brot backen. Einkauf Freitag: Wein, Kuchen backen",
                      testing::now(), testing::berlin(), false);
  EXPECT_EQ(r.listTitle, "Einkaufsliste");
  EXPECT_EQ(titles(r.listItems), V({"Milch", "Eier", "Wein"}));
  EXPECT_EQ(titles(r.tasks), V({"Brot backen", "Kuchen backen"}));
  for (const ReminderDraft& t : r.tasks) {
    EXPECT_EQ(t.due, testing::at(2024, 1, 12)) << t.title;
    EXPECT_FALSE(t.dueHasTime);
  }
  // A title that is only a date is joined to the piece after it before the walk.
  SortResult joined = sort("Milch, Eier, Butter. Für Montag: Brot backen", testing::now(), testing::berlin(), false);
  EXPECT_EQ(titles(joined.tasks), V({"Brot backen"}));
  EXPECT_EQ(joined.tasks[0].due, testing::at(2024, 1, 15));
  EXPECT_FALSE(joined.listTitle);
}

}  // namespace
}  // namespace quorvin::Sorter

namespace quorvin::Sorter {
namespace {

// The operations keep per-thread caches; results must not depend on the thread.
TEST(SorterSort, SameResultsOnSeveralThreadsAtOnce) {
  const std::string note =
      "Einkaufsliste: Milch, Eier, Brot. Zahnarzt morgen um 10 Uhr. Erinnere mich übermorgen daran, Mama anzurufen.";
  const SortResult expected = sort(note, testing::now(), testing::berlin(), false);
  const auto expectedShape = shape(note, testing::now(), testing::berlin());
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (!(sort(note, testing::now(), testing::berlin(), false) == expected)) ++mismatches;
        if (shape(note, testing::now(), testing::berlin()) != expectedShape) ++mismatches;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(titles(expected.listItems), V({"Milch", "Eier", "Brot"}));
  EXPECT_EQ(expected.events.size(), 1u);
  EXPECT_EQ(expected.tasks.size(), 1u);
}

}  // namespace
}  // namespace quorvin::Sorter
