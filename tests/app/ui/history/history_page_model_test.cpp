// The history page's model on a real application state with fake services: the rows
// follow the workspace, the card's commands go through the state, the copy feedback of
// one record never clears another's, and the permissions notice and empty state follow
// their flags.
#include <gtest/gtest.h>

#include "app/state/state_fixture.h"
#include "app/ui/history/history_page_model.h"
#include "app/ui/page_driver.h"

namespace murvel {
namespace {

using testing::StateHarness;

// Fixed zone and day, so that groups and times don't depend on the machine. Records are given in
// UTC, and Berlin is one hour ahead in winter: 07:00Z reads 08:00 on the page.
const QTimeZone kBerlin("Europe/Berlin");
const QDate kToday(2026, 12, 27);

// The string needs its trailing Z: without it Qt reads the time as local, and the expected times
// would shift with the machine's zone.
TimePoint at(const char* isoUtc) {
  const QDateTime t = QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODate);
  return TimePoint(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

// Raw and final text start out equal, which means "no original to show"; a test that wants the
// original overwrites rawText afterwards. The id is random, so keep the returned record to address
// it later. The four seconds of audio are the "0:04" in the meta lines.
DictationRecord record(const std::string& text, const char* createdUtc, bool command = false) {
  DictationRecord r;
  r.id = Uuid::random();
  r.createdAt = at(createdUtc);
  r.finalText = text;
  r.rawText = text;
  r.modeName = "Standard";
  r.appName = "Mail";
  r.audioDurationSeconds = 4;
  r.wasCommandMode = command;
  return r;
}

// The page's commands take a record's id as text.
QString qid(const DictationRecord& r) { return QString::fromStdString(r.id.str()); }

// The rows as "h:<title>" and "r:<text>" lines.
std::vector<std::string> rowsOf(HistoryPageModel& vm) {
  // Keeps the model's order, so one comparison checks the grouping, the titles and the sequence
  // together. The card's record is not among the rows and has to be checked through the card's own
  // properties.
  std::vector<std::string> out;
  for (int i = 0; i < vm.rows()->count(); ++i) {
    const QVariantMap row = vm.rows()->get(i);
    out.push_back(row["kind"].toString() == "header" ? "h:" + row["title"].toString().toStdString()
                                                     : "r:" + row["text"].toString().toStdString());
  }
  return out;
}

// Zone and day are set before the state's features are handed over, so they are in place when the
// model gets to the history. The harness is declared before the page in each test and therefore
// outlives it.
struct Page {
  explicit Page(StateHarness& h) {
    vm.setTimeZone(kBerlin);
    vm.setToday(kToday);
    testing::handFeatures(vm, *h.state);
  }
  HistoryPageModel vm;
};

// Replaces the whole history, then announces the edit with workspaceEdited(), as each direct
// change through mutableWorkspace() in these tests does. Pass the records newest first: the page
// takes the first one as its card.
void setHistory(StateHarness& h, std::vector<DictationRecord> records) {
  h.state->mutableWorkspace().history = std::move(records);
  h.state->workspaceEdited();
}

TEST(HistoryPageModel, CardAndGroupsFollowTheWorkspaceByInsertingRows) {
  StateHarness h;
  auto older = record("Gestern diktiert", "2026-12-26T09:00:00Z");
  auto first = record("Heute früh", "2026-12-27T07:00:00Z");
  setHistory(h, {first, older});
  Page page(h);
  EXPECT_TRUE(page.vm.hasCard());
  EXPECT_EQ(page.vm.cardText(), QStringLiteral("Heute früh"));
  // 07:00Z plus one hour gives 08:00; the other parts are the app, the mode and the audio length
  // that record() fills in.
  EXPECT_EQ(page.vm.cardMeta(), QStringLiteral("08:00 → Mail · Standard · 0:04"));
  // The newest record is shown as the card and left out of the rows, so only yesterday's group
  // remains, with its texts and words counted.
  EXPECT_EQ(rowsOf(page.vm), (std::vector<std::string>{"h:GESTERN · 1 TEXT · 2 WÖRTER", "r:Gestern diktiert"}));

  // A dictation finished elsewhere: it becomes the card, the previous card moves into a
  // new group for today; the list grows by rows, it is not reset.
  uitest::SignalCounter resets(page.vm.rows(), &QAbstractItemModel::modelReset);
  // Collects the first and last row of each insertion, to prove that the list grew in place and in
  // one step.
  std::vector<std::pair<int, int>> inserts;
  QObject::connect(page.vm.rows(), &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) { inserts.emplace_back(first, last); });
  uitest::SignalCounter cardChanges(&page.vm, &HistoryPageModel::cardChanged);
  auto next = record("Jetzt gerade", "2026-12-27T10:00:00Z");
  h.state->mutableWorkspace().insertDictation(next);
  h.state->workspaceEdited();
  EXPECT_EQ(page.vm.cardText(), QStringLiteral("Jetzt gerade"));
  // The title is "WEITERE HEUTE" because the card is from today as well; without a card the same
  // group is called "HEUTE".
  EXPECT_EQ(rowsOf(page.vm), (std::vector<std::string>{"h:WEITERE HEUTE · 1 TEXT · 2 WÖRTER", "r:Heute früh",
                                                       "h:GESTERN · 1 TEXT · 2 WÖRTER", "r:Gestern diktiert"}));
  EXPECT_EQ(resets.count(), 0);
  // One insertion covering rows 0 and 1: the new header and the former card's row, both ahead of
  // yesterday's group, whose rows stay as they are.
  EXPECT_EQ(inserts, (std::vector<std::pair<int, int>>{{0, 1}}));
  EXPECT_GE(cardChanges.count(), 1);

  // Deleting the card's record makes the next one the card.
  page.vm.deleteRecord(qid(next));
  // The record that had moved into today's group returns to the card, again without a reset.
  EXPECT_EQ(page.vm.cardText(), QStringLiteral("Heute früh"));
  EXPECT_TRUE(h.state->workspace().history.size() == 2);
  EXPECT_EQ(resets.count(), 0);
}

TEST(HistoryPageModel, SearchAndFilterChangeCardRowsAndEmptyState) {
  StateHarness h;
  auto dictation = record("Ein Diktat heute", "2026-12-27T09:00:00Z");
  auto command = record("Kürzer gefasst", "2026-12-27T08:00:00Z", true);
  // A raw text that differs from the final one is what makes hasOriginal true for this row further
  // down.
  command.rawText = "mach das kürzer";
  setHistory(h, {dictation, command});
  Page page(h);

  // Spaces hide the card but filter nothing; today's group is "HEUTE".
  page.vm.setSearchQuery(QStringLiteral("  "));
  EXPECT_FALSE(page.vm.hasCard());
  // With the card hidden its record joins the rows, so the group counts both texts: 3 + 2 = 5
  // words.
  EXPECT_EQ(rowsOf(page.vm), (std::vector<std::string>{"h:HEUTE · 2 TEXTE · 5 WÖRTER", "r:Ein Diktat heute",
                                                       "r:Kürzer gefasst"}));
  page.vm.clearSearch();
  EXPECT_TRUE(page.vm.hasCard());

  page.vm.setFilterName(QStringLiteral("Befehl"));
  EXPECT_EQ(page.vm.filter(), history::FilterKind::command);
  EXPECT_FALSE(page.vm.hasCard());
  EXPECT_EQ(rowsOf(page.vm), (std::vector<std::string>{"h:HEUTE · 1 TEXT · 2 WÖRTER", "r:Kürzer gefasst"}));
  // Row 0 is the header, so the group's first record is row 1.
  EXPECT_TRUE(page.vm.rows()->get(1)["meta"].toString().contains(QStringLiteral("· BEFEHL ·")));
  EXPECT_TRUE(page.vm.rows()->get(1)["hasOriginal"].toBool());

  page.vm.setFilterName(QStringLiteral("unknown"));  // no such chip: nothing changes
  EXPECT_EQ(page.vm.filterName(), QStringLiteral("Befehl"));

  // The command filter is still set here. The query matches nothing, and the message quotes it
  // with its surrounding spaces, just as it was typed.
  page.vm.setSearchQuery(QStringLiteral(" nichts "));
  EXPECT_TRUE(page.vm.isEmpty());
  EXPECT_EQ(page.vm.rows()->count(), 0);
  EXPECT_EQ(page.vm.emptyTitle(), QStringLiteral("Keine Treffer"));
  EXPECT_EQ(page.vm.emptyText(), QStringLiteral("Für „ nichts “ gibt es noch kein Diktat."));
  // The history does hold records, so an empty search result must not offer the test dictation.
  EXPECT_FALSE(page.vm.showTestDictationButton());
}

TEST(HistoryPageModel, FilterCommandWithoutCommandsQuotesTheEmptySearch) {
  StateHarness h;
  setHistory(h, {record("Nur Diktat", "2026-12-27T09:00:00Z")});
  Page page(h);
  // The filter alone empties the page: the one record was not made in command mode. The message is
  // the same sentence that a search without hits gets.
  page.vm.setFilter(history::FilterKind::command);
  EXPECT_TRUE(page.vm.isEmpty());
  EXPECT_EQ(page.vm.emptyText(), QStringLiteral("Für „“ gibt es noch kein Diktat."));
}

TEST(HistoryPageModel, CopyFeedbackOfOneRecordNeverClearsAnothers) {
  StateHarness h;
  auto a = record("Erster", "2026-12-27T09:00:00Z");
  auto b = record("Zweiter", "2026-12-27T08:00:00Z");
  auto c = record("Dritter", "2026-12-27T07:00:00Z");
  setHistory(h, {a, b, c});
  Page page(h);
  // Texts of the rows that show the checkmark. The card is not a row; its feedback is read through
  // cardCopied().
  auto copiedRows = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < page.vm.rows()->count(); ++i)
      if (page.vm.rows()->get(i)["copied"].toBool()) out.push_back(page.vm.rows()->get(i)["text"].toString().toStdString());
    return out;
  };

  page.vm.copyRecord(qid(b));
  EXPECT_EQ(h.output->clipboardTexts, std::vector<std::string>{"Zweiter"});
  EXPECT_EQ(copiedRows(), std::vector<std::string>{"Zweiter"});
  // The feedback lasts 1500 ms. b is copied at 0 and c at 1000, so b's time ends at 1500, within
  // the next step to 1600, while c's ends at 2500, which the last step of 900 reaches. If b's
  // expiry cleared whatever is marked at that moment, c would lose its checkmark 900 ms early.
  h.advance(1000);
  page.vm.copyRecord(qid(c));  // moves the feedback there
  EXPECT_EQ(copiedRows(), std::vector<std::string>{"Dritter"});
  h.advance(600);  // b's time is up, but c keeps its checkmark
  EXPECT_EQ(copiedRows(), std::vector<std::string>{"Dritter"});
  h.advance(900);
  EXPECT_TRUE(copiedRows().empty());

  page.vm.copyRecord(qid(a));  // the card
  EXPECT_TRUE(page.vm.cardCopied());
  EXPECT_EQ(page.vm.cardCopyLabel(), QStringLiteral("Kopiert"));
  h.advance(1500);
  EXPECT_FALSE(page.vm.cardCopied());
  EXPECT_EQ(page.vm.cardCopyLabel(), QStringLiteral("Kopieren"));
}

TEST(HistoryPageModel, RawTextToggleByRecord) {
  StateHarness h;
  auto a = record("Geglättet", "2026-12-27T09:00:00Z");
  a.rawText = "geglaettet";
  auto b = record("Zweiter", "2026-12-27T08:00:00Z");
  b.rawText = "zweiter roh";
  setHistory(h, {a, b});
  Page page(h);
  EXPECT_TRUE(page.vm.cardHasOriginal());
  EXPECT_EQ(page.vm.cardOriginalLabel(), QStringLiteral("Original"));
  page.vm.toggleRaw(qid(a));
  EXPECT_TRUE(page.vm.cardRawExpanded());
  EXPECT_EQ(page.vm.cardOriginalLabel(), QStringLiteral("Original ausblenden"));
  // Row 1 is b, since a is the card and row 0 the header. The expanded state belongs to each
  // record: opening a leaves b closed, and closing a later leaves b open.
  EXPECT_FALSE(page.vm.rows()->get(1)["rawExpanded"].toBool());
  page.vm.toggleRaw(qid(b));
  EXPECT_TRUE(page.vm.rows()->get(1)["rawExpanded"].toBool());
  EXPECT_EQ(page.vm.rows()->get(1)["originalLabel"].toString(), QStringLiteral("Original ausblenden"));
  page.vm.toggleRaw(qid(a));
  EXPECT_FALSE(page.vm.cardRawExpanded());
  EXPECT_TRUE(page.vm.rows()->get(1)["rawExpanded"].toBool());

  // Equal texts: no "Original".
  auto plain = record("Gleich", "2026-12-27T10:00:00Z");
  // The newer record takes over the card, so cardHasOriginal() now answers for a record whose two
  // texts are equal.
  h.state->mutableWorkspace().insertDictation(plain);
  h.state->workspaceEdited();
  EXPECT_FALSE(page.vm.cardHasOriginal());
}

TEST(HistoryPageModel, CorrectionThroughTheStateWithTheLearnedWordOffer) {
  StateHarness h;
  auto r = record("Wir nutzen kuber netties im Team.", "2026-12-27T09:00:00Z");
  setHistory(h, {r});
  Page page(h);
  page.vm.beginCorrection();
  EXPECT_TRUE(page.vm.cardEditing());
  EXPECT_EQ(page.vm.editDraft(), QString::fromStdString(r.finalText));

  page.vm.setEditDraft(QStringLiteral("Etwas anderes"));
  page.vm.cancelCorrection();  // the draft stays, the record too
  EXPECT_FALSE(page.vm.cardEditing());
  EXPECT_EQ(page.vm.editDraft(), QStringLiteral("Etwas anderes"));
  EXPECT_EQ(h.state->workspace().history[0].finalText, r.finalText);

  page.vm.beginCorrection();  // always refilled from the record
  EXPECT_EQ(page.vm.editDraft(), QString::fromStdString(r.finalText));
  page.vm.setEditDraft(QStringLiteral("   \n"));
  page.vm.saveCorrection();  // empty: nothing changes, the editor closes
  EXPECT_FALSE(page.vm.cardEditing());
  EXPECT_EQ(h.state->workspace().history[0].finalText, r.finalText);

  page.vm.beginCorrection();
  // The spaces around the draft are dropped on saving. Only "kuber netties" differs from the old
  // text, and that difference becomes the offer.
  page.vm.setEditDraft(QStringLiteral("  Wir nutzen Kubernetes im Team. "));
  uitest::SignalCounter offers(&page.vm, &HistoryPageModel::learnedWordChanged);
  page.vm.saveCorrection();
  EXPECT_EQ(h.state->workspace().history[0].finalText, "Wir nutzen Kubernetes im Team.");
  EXPECT_EQ(page.vm.cardText(), QStringLiteral("Wir nutzen Kubernetes im Team."));
  EXPECT_GE(offers.count(), 1);
  ASSERT_TRUE(page.vm.showLearnedWordOffer());
  EXPECT_EQ(page.vm.learnedWordQuestion(), QStringLiteral("Beim nächsten Mal „Kubernetes“ schreiben?"));

  // Counted beforehand, so the test doesn't depend on what the dictionary starts with. The
  // accepted word goes to the front, hence index 0 below.
  const size_t entries = h.state->workspace().dictionary.size();
  page.vm.acceptLearnedWord();
  EXPECT_FALSE(page.vm.showLearnedWordOffer());
  ASSERT_EQ(h.state->workspace().dictionary.size(), entries + 1);
  EXPECT_EQ(h.state->workspace().dictionary[0].spoken, "kuber netties");
  EXPECT_EQ(h.state->workspace().dictionary[0].written, "Kubernetes");
  page.vm.acceptLearnedWord();  // nothing pending: adds nothing
  EXPECT_EQ(h.state->workspace().dictionary.size(), entries + 1);
}

TEST(HistoryPageModel, EditorIsTiedToTheRecord) {
  StateHarness h;
  setHistory(h, {record("Alt", "2026-12-27T09:00:00Z")});
  Page page(h);
  page.vm.beginCorrection();
  // Arrives while the editor is open on "Alt" and takes over the card.
  h.state->mutableWorkspace().insertDictation(record("Neu", "2026-12-27T10:00:00Z"));
  h.state->workspaceEdited();
  EXPECT_FALSE(page.vm.cardEditing());  // the new card is not in the editor
  page.vm.saveCorrection();             // and saving does nothing to either record
  EXPECT_EQ(h.state->workspace().history[0].finalText, "Neu");
  EXPECT_EQ(h.state->workspace().history[1].finalText, "Alt");
}

TEST(HistoryPageModel, RestyleShowsProgressAndTheLabelAfterwards) {
  StateHarness h;
  setHistory(h, {record("alter text.", "2026-12-27T09:00:00Z")});
  Page page(h);
  // The delay leaves a span in which the progress can be seen; without it the result could be
  // there before the checks for "Formuliert …".
  h.refinement->refineDelay = std::chrono::milliseconds(100);
  h.refinement->refiner = [](const llmcore::RefineRequest&) {
    return llmcore::RefinementResult{"Old text in English.", 80, "Kompakt", true};
  };
  EXPECT_EQ(page.vm.restyleLabel(), QStringLiteral("Stil ändern ▾"));
  page.vm.restyle(4);
  EXPECT_TRUE(page.vm.cardRestyling());
  EXPECT_EQ(page.vm.restyleLabel(), QStringLiteral("Formuliert …"));
  // The style's instruction travels in the request's rawTranscript field.
  EXPECT_EQ(h.refinement->refineRequests.back().rawTranscript, "Translate cleanly into natural English");
  h.advance(100);
  EXPECT_FALSE(page.vm.cardRestyling());
  EXPECT_EQ(page.vm.restyleLabel(), QStringLiteral("Stil ändern ▾"));
  EXPECT_EQ(page.vm.cardText(), QStringLiteral("Old text in English."));
  // The mode's name in the meta line is replaced by the style's; the time and the audio length
  // stay.
  EXPECT_TRUE(page.vm.cardMeta().endsWith(QStringLiteral(" · Englisch · 0:04")));
  // The new text is also put on the clipboard.
  EXPECT_EQ(h.output->clipboardTexts.back(), "Old text in English.");
  EXPECT_TRUE(page.vm.cardHasOriginal());  // the raw text stays

  // 4 was accepted above and 5 is refused, so the valid styles are 0 to 4. The request count stays
  // at one.
  page.vm.restyle(-1);  // out of range: nothing
  page.vm.restyle(5);
  EXPECT_EQ(h.refinement->refineRequests.size(), 1u);
}

TEST(HistoryPageModel, ReprocessOnlyWithArchivedAudio) {
  StateHarness h;
  setHistory(h, {record("ohne Ton", "2026-12-27T09:00:00Z")});
  Page page(h);
  EXPECT_FALSE(page.vm.cardHasAudio());
  page.vm.reprocess();
  // Without archived audio nothing may start: no samples reach the speech service, and no record
  // is marked as being restyled.
  EXPECT_TRUE(h.speech->transcribedSampleCounts.empty());
  EXPECT_FALSE(h.state->dictation().restylingRecordID());
}

TEST(HistoryPageModel, ProfileMenu) {
  StateHarness h;
  Page page(h);
  EXPECT_EQ(page.vm.profileMenuLabel(), QStringLiteral("→ AUTO NACH APP ▾"));
  EXPECT_EQ(page.vm.profileMenuModes().size(), 5);
  EXPECT_EQ(page.vm.hotkeyHint(), QStringLiteral("Alt Rechts HALTEN · 2× FREIHAND"));
  // Choosing a mode by hand also switches off the routing by app, otherwise the choice would have
  // no effect on the label.
  page.vm.selectMode(QStringLiteral("mode.casual"));
  EXPECT_FALSE(h.state->workspace().settings.autoRouteByApp);
  EXPECT_EQ(h.state->workspace().settings.selectedModeID, "mode.casual");
  EXPECT_TRUE(page.vm.profileMenuLabel().startsWith(QStringLiteral("→ LOCKER")));
  // No mode means automatic routing. The mode chosen last stays stored and is not reset.
  page.vm.selectMode(QString());
  EXPECT_TRUE(h.state->workspace().settings.autoRouteByApp);
  EXPECT_EQ(h.state->workspace().settings.selectedModeID, "mode.casual");
  EXPECT_EQ(page.vm.profileMenuLabel(), QStringLiteral("→ AUTO NACH APP ▾"));
}

TEST(HistoryPageModel, PermissionsNoticeButtons) {
  StateHarness h;
  Page page(h);
  const struct {
    bool mic, access, suppressed;
    bool notice, micButton, accessButton;
  } cases[] = {
      {false, false, false, true, true, true},
      {true, false, false, true, false, true},
      {false, true, false, true, true, false},
      {true, true, false, false, false, false},
      {false, false, true, false, true, true},  // the showcase never shows the notice
  };
  // The notice shows while at least one permission is missing, unless it is suppressed. Each
  // button follows its own permission alone, which is why both stay true in the suppressed case.
  for (const auto& c : cases) {
    h.platform->micAuthorized = c.mic;
    h.platform->trusted = c.access;
    // The fake's fields are plain values; the model learns of the change only through this call.
    h.platform->statusChanged();
    page.vm.setSuppressPermissionsBanner(c.suppressed);
    EXPECT_EQ(page.vm.showPermissionsNotice(), c.notice) << c.mic << c.access << c.suppressed;
    EXPECT_EQ(page.vm.showMicrophoneButton(), c.micButton) << c.mic << c.access;
    EXPECT_EQ(page.vm.showAccessibilityButton(), c.accessButton) << c.mic << c.access;
  }

  // A refused request leaves the button; a granted one removes it.
  page.vm.setSuppressPermissionsBanner(false);
  h.platform->micAuthorized = false;
  h.platform->micGrantedOnRequest = false;
  h.platform->statusChanged();
  // Created after the status change above, so it counts the two requests alone: one signal each,
  // for the refused one too.
  uitest::SignalCounter changes(&page.vm, &HistoryPageModel::permissionsChanged);
  page.vm.requestMicrophone();
  EXPECT_TRUE(page.vm.showMicrophoneButton());
  h.platform->micGrantedOnRequest = true;
  page.vm.requestMicrophone();
  EXPECT_FALSE(page.vm.showMicrophoneButton());
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(h.journal->count("mic.requestOffThread"), 2u) << "the button never probes on the GUI thread";
}

TEST(HistoryPageModel, EmptyHistoryOffersATestDictation) {
  StateHarness h;
  // Set before setHistory(), whose workspaceEdited() then announces both changes. In the text
  // below this choice reads as the right Ctrl key.
  h.state->mutableWorkspace().settings.hotkey = HotkeyChoice::fnKey;
  setHistory(h, {});
  Page page(h);
  EXPECT_TRUE(page.vm.isEmpty());
  EXPECT_FALSE(page.vm.hasCard());
  EXPECT_EQ(page.vm.rows()->count(), 0);
  EXPECT_EQ(page.vm.emptyTitle(), QStringLiteral("Sag’s einfach."));
  EXPECT_TRUE(
      page.vm.emptyText().startsWith(QStringLiteral("Halte die rechte Strg-Taste in Mail, Slack oder Notizen")));
  EXPECT_TRUE(page.vm.showTestDictationButton());
  EXPECT_EQ(page.vm.testDictationLabel(), QStringLiteral("Test-Diktat starten"));

  uitest::SignalCounter phase(&page.vm, &HistoryPageModel::phaseChanged);
  // Started from a button, with no key held down, so the recording must be hands-free; the same
  // command ends it.
  page.vm.toggleDictation();
  EXPECT_EQ(h.state->hud().phase().kind, DictationPhase::Kind::recording);
  EXPECT_TRUE(h.state->hud().phase().handsFree);
  EXPECT_EQ(page.vm.testDictationLabel(), QStringLiteral("Aufnahme beenden"));
  EXPECT_GE(phase.count(), 1);
  page.vm.toggleDictation();
  EXPECT_NE(h.state->hud().phase().kind, DictationPhase::Kind::recording);
  EXPECT_EQ(page.vm.testDictationLabel(), QStringLiteral("Test-Diktat starten"));
}

TEST(HistoryPageModel, TwoDaysAYearApartStayTwoGroups) {
  StateHarness h;
  setHistory(h, {record("Heute", "2026-12-27T09:00:00Z"), record("Dieses Jahr", "2026-12-20T09:00:00Z"),
                 record("Letztes Jahr", "2025-12-20T09:00:00Z")});
  Page page(h);
  // "Heute" is the card, so only the two older records form rows. The titles carry no year and
  // come out identical; grouping by title would merge the two days, so the groups must differ in
  // their key.
  EXPECT_EQ(rowsOf(page.vm), (std::vector<std::string>{"h:20. DEZ. · 1 TEXT · 2 WÖRTER", "r:Dieses Jahr",
                                                       "h:20. DEZ. · 1 TEXT · 2 WÖRTER", "r:Letztes Jahr"}));
  EXPECT_NE(page.vm.rows()->get(0)["key"], page.vm.rows()->get(2)["key"]);
  EXPECT_TRUE(page.vm.rows()->get(0)["firstGroup"].toBool());
  EXPECT_FALSE(page.vm.rows()->get(2)["firstGroup"].toBool());
}

}  // namespace
}  // namespace murvel
