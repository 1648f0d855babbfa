// The history page's rules: search and filter, the card rule, day groups and their
// titles, the caption line, durations and the texts of the header and the empty state.
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/history/history_rules.h"

namespace murvel {
namespace {

using history::FilterKind;

// Calls the history rules directly, without a scene, mostly through tables of inputs and expected
// texts. Time zone and today's date are passed in as fixed values, so results don't depend on the
// machine or the day of the run. The helpers build records from UTC times, and the rules turn
// these into Berlin time, an hour ahead in winter and two in summer. Filtering and grouping return
// pointers to the test's own records, so those vectors must stay alive and must not grow while
// results are compared.
const QTimeZone kBerlin("Europe/Berlin");

// The trailing Z in the string makes Qt read it as UTC, so the machine's own zone plays no part.
TimePoint at(const char* isoUtc) {
  const QDateTime t = QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODate);
  return TimePoint(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

// The default time, 08:41 UTC in December, is 09:41 in Berlin, which is the time the caption lines
// below expect. Raw and final text start out equal, and tests change the fields they need.
DictationRecord record(const char* finalText, const char* createdUtc = "2026-12-27T08:41:00Z") {
  DictationRecord r;
  r.id = Uuid::random();
  r.createdAt = at(createdUtc);
  r.finalText = finalText;
  r.rawText = finalText;
  r.modeName = "Standard";
  r.appName = "Mail";
  r.audioDurationSeconds = 12;
  return r;
}

// Makes one searchable entry per record in the same order. Results still point at the
// DictationRecords passed in, which therefore have to outlive the list.
std::vector<history::SearchableRecord> searchable(const std::vector<DictationRecord>& records) {
  return {records.begin(), records.end()};
}

// Halves round up, so 2.5 gives 3 and 59.5 carries over to 1:00. Nothing goes below 0:01, not even
// negative, NaN or infinite values. Minutes don't roll over into hours: 3725 is 62 × 60 + 5. The
// largest case is cut to 10^12 seconds, which is 16666666666 × 60 + 40.
TEST(HistoryRules, FormatDuration) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.3, "0:01"},    {0, "0:01"},       {-4, "0:01"},     {0.5, "0:01"},  {1.5, "0:02"},
      {2.5, "0:03"},    {59.49, "0:59"},   {59.5, "1:00"},   {125, "2:05"},  {3725, "62:05"},
      {std::nan(""), "0:01"}, {std::numeric_limits<double>::infinity(), "0:01"},
      {1e13, "16666666666:40"},  // far beyond any recording: clamped, never undefined
  };
  for (const auto& c : cases) EXPECT_EQ(history::formatDuration(c.seconds).toStdString(), c.text) << c.seconds;
}

// A missing and an empty application both read KOPIERT. The mode name is cut at its first " · ",
// so "A · B · C" leaves "A", and for a command BEFEHL takes its place. The duration follows
// formatDuration: 3.1 gives 0:03 and 0.2 still gives 0:01.
TEST(HistoryRules, MetaLine) {
  const struct {
    std::optional<std::string> app;
    const char* mode;
    bool command;
    double seconds;
    const char* expected;
  } cases[] = {
      {"Mail", "Standard", false, 12, "09:41 → Mail · Standard · 0:12"},
      {std::nullopt, "Standard", false, 12, "09:41 → KOPIERT · Standard · 0:12"},
      {"", "Standard", false, 12, "09:41 → KOPIERT · Standard · 0:12"},
      {"Slack", "Professionell · Mail", false, 3.1, "09:41 → Slack · Professionell · 0:03"},
      {"Slack", "A · B · C", false, 61, "09:41 → Slack · A · 1:01"},
      {"Slack", "A·B", false, 61, "09:41 → Slack · A·B · 1:01"},  // only " · " separates
      {"Notizen", "Professionell · Mail", true, 0.2, "09:41 → Notizen · BEFEHL · 0:01"},
  };
  for (const auto& c : cases) {
    DictationRecord r = record("x");
    r.appName = c.app;
    r.modeName = c.mode;
    r.wasCommandMode = c.command;
    r.audioDurationSeconds = c.seconds;
    EXPECT_EQ(history::metaLine(r, kBerlin).toStdString(), c.expected);
  }
  // Hours run 00 to 23 in the local zone.
  DictationRecord evening = record("x", "2026-07-01T21:05:00Z");
  // Berlin is two hours ahead of UTC in July, so 21:05 becomes 23:05.
  EXPECT_TRUE(history::metaLine(evening, kBerlin).startsWith(QStringLiteral("23:05 → ")));
  DictationRecord night = record("x", "2026-07-01T22:05:00Z");
  // 22:05 UTC passes midnight and has to read 00:05, not 24:05.
  EXPECT_TRUE(history::metaLine(night, kBerlin).startsWith(QStringLiteral("00:05 → ")));
}

TEST(HistoryRules, FilterKinds) {
  EXPECT_EQ(history::rawValue(FilterKind::all), QStringLiteral("Alle"));
  EXPECT_EQ(history::rawValue(FilterKind::dictation), QStringLiteral("Diktat"));
  EXPECT_EQ(history::rawValue(FilterKind::command), QStringLiteral("Befehl"));
  // Each kind must survive the way to its raw value and back, so two kinds can't share a text.
  for (auto kind : history::allFilterKinds()) EXPECT_EQ(history::filterKindFromRawValue(history::rawValue(kind)), kind);
  // The lookup is exact: another case, the enumerator's own name or an empty text yields no value
  // instead of falling back to a kind.
  EXPECT_FALSE(history::filterKindFromRawValue(QStringLiteral("alle")));
  EXPECT_FALSE(history::filterKindFromRawValue(QStringLiteral("all")));
  EXPECT_FALSE(history::filterKindFromRawValue(QString()));
}

TEST(HistoryRules, SearchAndFilter) {
  std::vector<DictationRecord> records{record("Termin am Montag bestätigt"), record("Grüße an das Team"),
                                       record("Bitte kürzer fassen"), record("Über den Preis")};
  // From here each record gets a word of its own in a certain field, so a hit shows which field
  // was searched: "thunder" only occurs in an application name, "chat" only in a mode name and
  // "mach das" only in a raw text.
  records[0].appName = "Thunderbird";
  records[1].appName = std::nullopt;
  records[1].modeName = "Locker · Chat";
  records[2].wasCommandMode = true;
  records[2].rawText = "mach das kürzer";
  records[3].rawText = "über den preis";
  // Built after the fields are set, so that the entries are made from the finished records.
  const auto list = searchable(records);

  const struct {
    const char* query;
    FilterKind filter;
    std::vector<int> expected;
  } cases[] = {
      {"", FilterKind::all, {0, 1, 2, 3}},
      {"   ", FilterKind::all, {0, 1, 2, 3}},  // spaces filter nothing
      {" \n", FilterKind::all, {0, 1, 2, 3}},
      {"", FilterKind::dictation, {0, 1, 3}},
      {"", FilterKind::command, {2}},
      {"MONTAG", FilterKind::all, {0}},      // final text, any case
      {"mach das", FilterKind::all, {2}},    // raw text of a command
      {"thunder", FilterKind::all, {0}},     // application name
      {"kopiert", FilterKind::all, {}},      // an absent application never matches
      {"chat", FilterKind::all, {1}},        // mode name
      {"über", FilterKind::all, {3}},
      {"ÜBER", FilterKind::all, {3}},
      {"  team ", FilterKind::all, {1}},     // trimmed before comparing
      {"kürzer", FilterKind::dictation, {}},
      {"kürzer", FilterKind::command, {2}},
      {"standard", FilterKind::all, {0, 2, 3}},
      {"xyz", FilterKind::all, {}},
  };
  for (const auto& c : cases) {
    // Query and filter both have to match: "kürzer" finds record 2 as a command and nothing among
    // the dictations. The mode name is searched in full, so "chat" finds "Locker · Chat" although
    // the caption would show only "Locker".
    const auto kept = history::filteredHistory(list, c.filter, QString::fromUtf8(c.query));
    std::vector<int> got;
    // The results point into records, so the distance from its first element is the record's
    // index. This also checks that the order is kept.
    for (const DictationRecord* r : kept) got.push_back(static_cast<int>(r - records.data()));
    EXPECT_EQ(got, c.expected) << "query \"" << c.query << "\" filter " << history::rawValue(c.filter).toStdString();
  }
}

// The card needs all three: an empty query, the filter for everything and at least one record
// left. The query isn't trimmed here, unlike in the search, so a single space leaves the list
// complete but removes the card.
TEST(HistoryRules, CardRule) {
  const struct {
    const char* query;
    FilterKind filter;
    bool filteredEmpty;
    bool card;
  } cases[] = {
      {"", FilterKind::all, false, true},
      {"", FilterKind::all, true, false},
      {" ", FilterKind::all, false, false},  // a query of spaces hides the card
      {"a", FilterKind::all, false, false},
      {"", FilterKind::dictation, false, false},
      {"", FilterKind::command, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(history::cardRuleHolds(QString::fromUtf8(c.query), c.filter, c.filteredEmpty), c.card) << c.query;
}

// The card only changes the title of today, where the other records become WEITERE HEUTE;
// yesterday reads GESTERN either way. Older days show day and month without a year, so the same
// date in two years has the same title.
TEST(HistoryRules, DayTitles) {
  const QDate today(2026, 12, 27);
  const struct {
    QDate day;
    bool card;
    const char* title;
  } cases[] = {
      {today, false, "HEUTE"},
      {today, true, "WEITERE HEUTE"},
      {QDate(2026, 12, 26), true, "GESTERN"},
      {QDate(2026, 12, 26), false, "GESTERN"},
      {QDate(2026, 12, 25), false, "25. DEZ."},
      {QDate(2026, 3, 3), false, "3. MÄRZ"},
      {QDate(2026, 5, 1), false, "1. MAI"},
      {QDate(2025, 12, 27), false, "27. DEZ."},  // a year ago: no year in the title
  };
  for (const auto& c : cases)
    EXPECT_EQ(history::dayTitle(c.day, today, c.card).toStdString(), c.title) << c.day.toString().toStdString();
  // Yesterday across a year's end.
  EXPECT_EQ(history::dayTitle(QDate(2026, 12, 31), QDate(2027, 1, 1), false), QStringLiteral("GESTERN"));
}

// TEXT turns into TEXTE for more than one, while WÖRTER is used for every count, including 1 and
// 0.
TEST(HistoryRules, GroupTitleCounts) {
  EXPECT_EQ(history::groupTitle(QStringLiteral("HEUTE"), 1, 1), QStringLiteral("HEUTE · 1 TEXT · 1 WÖRTER"));
  EXPECT_EQ(history::groupTitle(QStringLiteral("WEITERE HEUTE"), 3, 42),
            QStringLiteral("WEITERE HEUTE · 3 TEXTE · 42 WÖRTER"));
  EXPECT_EQ(history::groupTitle(QStringLiteral("GESTERN"), 2, 0), QStringLiteral("GESTERN · 2 TEXTE · 0 WÖRTER"));
}

TEST(HistoryRules, GroupedDays) {
  const QDate today(2026, 12, 27);
  std::vector<DictationRecord> records{
      record("Erster Text heute", "2026-12-27T10:00:00Z"),
      record("Zweiter\nText  heute", "2026-12-27T08:00:00Z"),
      record("Spät", "2026-12-26T23:30:00Z"),  // already the 27th in Berlin
      record("Gestern ein Wort", "2026-12-26T12:00:00Z"),
      record("Vor einem Jahr", "2025-12-27T12:00:00Z"),
  };
  // The pointers refer to elements of records, so nothing may be added to that vector from here
  // on.
  std::vector<const DictationRecord*> all;
  for (const auto& r : records) all.push_back(&r);

  // With the card: the newest record is left out and today's group reads WEITERE HEUTE.
  auto groups = history::groupedDays(all, records[0].id, today, kBerlin);
  // Three days remain: the 27th and 26th of December 2026 and the 27th of December 2025.
  ASSERT_EQ(groups.size(), 3u);
  // "Zweiter\nText  heute" counts 3 words, as line breaks and double spaces only separate, and
  // "Spät" adds 1. That one was made at 23:30 UTC on the 26th, which is 00:30 on the 27th in
  // Berlin.
  EXPECT_EQ(groups[0].title, QStringLiteral("WEITERE HEUTE · 2 TEXTE · 4 WÖRTER"));
  // Compares addresses, so the group must hold the caller's own records in their order, not equal
  // copies.
  EXPECT_EQ(groups[0].items, (std::vector<const DictationRecord*>{&records[1], &records[2]}));
  EXPECT_EQ(groups[1].title, QStringLiteral("GESTERN · 1 TEXT · 3 WÖRTER"));
  EXPECT_EQ(groups[2].title, QStringLiteral("27. DEZ. · 1 TEXT · 3 WÖRTER"));
  // The title has no year, so only the day field tells that this group is a year old.
  EXPECT_EQ(groups[2].day, QDate(2025, 12, 27));

  // Without a card every record is listed, today's group reads HEUTE.
  groups = history::groupedDays(all, std::nullopt, today, kBerlin);
  ASSERT_EQ(groups.size(), 3u);
  // The newest record is now counted as well: 3 + 3 + 1 = 7 words.
  EXPECT_EQ(groups[0].title, QStringLiteral("HEUTE · 3 TEXTE · 7 WÖRTER"));

  // Today's only record is the card: no group for today.
  std::vector<const DictationRecord*> two{&records[0], &records[3]};
  groups = history::groupedDays(two, records[0].id, today, kBerlin);
  // A group left empty by taking out the card must be dropped, not shown with a count of 0.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].title, QStringLiteral("GESTERN · 1 TEXT · 3 WÖRTER"));

  // Two days a year apart with the same title stay two groups, newest first, even when
  // nothing lies between them and the records come in the wrong order.
  DictationRecord a = record("a", "2024-12-25T12:00:00Z");
  DictationRecord b = record("b", "2025-12-25T12:00:00Z");
  groups = history::groupedDays({&a, &b}, std::nullopt, today, kBerlin);
  ASSERT_EQ(groups.size(), 2u);
  // The record of 2024 was passed in first, so the groups have to be sorted by day and not by
  // order of arrival.
  EXPECT_EQ(groups[0].day, QDate(2025, 12, 25));
  EXPECT_EQ(groups[1].day, QDate(2024, 12, 25));
  // Both read "25. DEZ. · 1 TEXT · 1 WÖRTER", which is why groups must be kept apart by date and
  // not by title.
  EXPECT_EQ(groups[0].title, groups[1].title);
}

// Routing by application wins over a selected mode. With routing off, the id is looked up among
// the modes that a fresh workspace brings along, and an unknown or empty id falls back to "Auto
// nach App". The full mode name is shown here, without the cut that the caption line makes.
TEST(HistoryRules, CurrentModeLabel) {
  MurvelWorkspaceData w;
  const struct {
    bool autoRoute;
    const char* selected;
    const char* label;
  } cases[] = {
      {true, "mode.professional", "Auto nach App"},
      {false, "mode.professional", "Professionell · Mail"},
      {false, "mode.gone", "Auto nach App"},
      {false, "", "Auto nach App"},
  };
  for (const auto& c : cases) {
    w.settings.autoRouteByApp = c.autoRoute;
    w.settings.selectedModeID = c.selected;
    EXPECT_EQ(history::currentModeLabel(w).toStdString(), c.label) << c.selected;
  }
}

TEST(HistoryRules, HeaderAndEmptyStateTexts) {
  EXPECT_EQ(history::hotkeyHint(HotkeyChoice::rightOption), QStringLiteral("Alt Rechts HALTEN · 2× FREIHAND"));
  EXPECT_EQ(history::emptyStateTitle(true), QStringLiteral("Keine Treffer"));
  EXPECT_EQ(history::emptyStateTitle(false), QStringLiteral("Sag’s einfach."));
  // With the first argument true the text is about a search and quotes the query, even an empty
  // one. The hotkey has no influence on it.
  EXPECT_EQ(history::emptyStateText(true, QString(), HotkeyChoice::fnKey),
            QStringLiteral("Für „“ gibt es noch kein Diktat."));
  EXPECT_EQ(history::emptyStateText(true, QStringLiteral("  xy "), HotkeyChoice::fnKey),
            QStringLiteral("Für „  xy “ gibt es noch kein Diktat."));  // quoted as typed
  // Without records the sentence names the hotkey as its object, a single key with its article.
  const struct {
    HotkeyChoice hotkey;
    const char* keys;
  } hotkeys[] = {{HotkeyChoice::rightOption, "die rechte Alt-Taste"},
                 {HotkeyChoice::fnKey, "die rechte Strg-Taste"},
                 {HotkeyChoice::rightCommand, "die rechte Super-Taste"},
                 {HotkeyChoice::optionSpace, "Strg + Alt + Leertaste"}};
  // Ties the table to the enum: a new hotkey choice fails here until it gets a row with its
  // wording.
  ASSERT_EQ(std::size(hotkeys), allCases<HotkeyChoice>().size());
  // With the first argument false the query must not show up in the sentence, so a text is passed
  // that would be noticed.
  for (const auto& c : hotkeys)
    EXPECT_EQ(history::emptyStateText(false, QStringLiteral("ignored"), c.hotkey),
              QStringLiteral("Halte ") + QString::fromUtf8(c.keys) +
                  QStringLiteral(" in Mail, Slack oder Notizen gedrückt. Dein Text landet direkt dort, wo dein "
                                 "Cursor steht."));
  EXPECT_EQ(history::testDictationLabel(true), QStringLiteral("Aufnahme beenden"));
  EXPECT_EQ(history::testDictationLabel(false), QStringLiteral("Test-Diktat starten"));
  EXPECT_EQ(history::learnedWordQuestion(QStringLiteral("Kubernetes")),
            QStringLiteral("Beim nächsten Mal „Kubernetes“ schreiben?"));
}

// The title names the entry and the label is what the caption shows after restyling. They differ
// only for the last preset, "Auf Englisch" and "Englisch", which is also the only one with a
// divider before it. The order counts, since the page's menu entries are addressed by index.
TEST(HistoryRules, RestylePresets) {
  const auto& p = history::restylePresets();
  ASSERT_EQ(p.size(), 5u);
  const char* titles[] = {"Locker", "Klar", "Professionell", "Kürzer", "Auf Englisch"};
  const char* labels[] = {"Locker", "Klar", "Professionell", "Kürzer", "Englisch"};
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].title.toStdString(), titles[i]);
    EXPECT_EQ(p[i].label.toStdString(), labels[i]);
    EXPECT_EQ(p[i].dividerBefore, i == 4);
  }
  EXPECT_EQ(p[2].instruction, QStringLiteral("Höflich und professionell für E-Mails formulieren"));
  EXPECT_EQ(p[4].instruction, QStringLiteral("Translate cleanly into natural English"));
}

}  // namespace
}  // namespace murvel
