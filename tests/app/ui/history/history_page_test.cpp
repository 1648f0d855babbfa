// The history page offscreen, driven by object names: search and filters, the card's
// copy, correction with the learned-word offer and restyle menu, deletes, the permissions
// notice and the empty states.
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "app/ui/page_driver.h"

namespace murvel {
namespace {

using testing::clickInWindow;
using testing::retype;
using testing::showSlot;
using testing::StateHarness;

// Drives the overview slot offscreen and checks both what the scene shows and what the workspace
// holds afterwards. A test fills the history with setHistory, loads the scene with showSlot,
// clicks or types by object name, then reads texts and visibility back. Rows are found through the
// record's random id, so a test keeps the records it wants to look up later. Direct edits of the
// workspace have to be announced with workspaceEdited, and timed work moves on with h.advance,
// followed by settle before the scene is read again.
DictationRecord record(const std::string& text, int hoursAgo, bool command = false) {
  DictationRecord r;
  r.id = Uuid::random();
  r.createdAt = std::chrono::system_clock::now() - std::chrono::hours(hoursAgo);
  r.finalText = text;
  r.rawText = command ? "mach das " + text : text;
  r.modeName = "Standard";
  r.appName = "Mail";
  r.audioDurationSeconds = 4;
  r.wasCommandMode = command;
  return r;
}

// The id makes the name unique, and a suffix such as "/recordCopy" then picks the part inside this
// one row, as rows share the names of their parts.
QString row(const DictationRecord& r) { return QStringLiteral("row:") + QString::fromStdString(r.id.str()); }

// Replaces the whole history and keeps the order given, so callers list the newest record first.
// Onboarding is completed beforehand if it is still showing. Since mutableWorkspace is changed
// directly, workspaceEdited must come last to announce the edit.
void setHistory(StateHarness& h, std::vector<DictationRecord> records) {
  if (h.state->navigation().showOnboarding()) h.state->settings().completeOnboarding();
  h.state->mutableWorkspace().history = std::move(records);
  h.state->workspaceEdited();
}

TEST(HistoryPage, SearchAndFilterChips) {
  StateHarness h;
  // All three records are made with hoursAgo 0, one after the other, so their times hardly differ.
  // It is the first place in the list that makes this one the card.
  const auto newest = record("Hallo Team, kurze Info", 0);
  const auto other = record("Termin verschoben", 0);
  const auto command = record("Kürzer gefasst", 0, true);
  setHistory(h, {newest, other, command});
  auto scene = showSlot(*h.state, "OverviewSlot");

  EXPECT_TRUE(scene->shown("latestCard"));
  EXPECT_EQ(scene->text("cardText"), QStringLiteral("Hallo Team, kurze Info"));
  EXPECT_TRUE(scene->shown(row(other)));
  EXPECT_FALSE(scene->shown(row(newest)));  // the card's record is not listed again
  EXPECT_FALSE(scene->shown("historySearchClear"));

  // The capitals still find "Termin verschoben", so case is ignored. The card goes away during a
  // search, and its record is then judged like the others: it has no match here and stays hidden.
  ASSERT_TRUE(scene->type("historySearch", "TERMIN"));
  EXPECT_FALSE(scene->shown("latestCard"));
  EXPECT_TRUE(scene->shown(row(other)));
  EXPECT_FALSE(scene->shown(row(newest)));
  EXPECT_FALSE(scene->shown(row(command)));
  // Only the one match is counted, not today's three records. The check stops there because a word
  // count follows in the title.
  EXPECT_TRUE(scene->text("groupTitle").startsWith(QStringLiteral("HEUTE · 1 TEXT")));
  ASSERT_TRUE(scene->click("historySearchClear"));
  EXPECT_TRUE(scene->text("historySearch").isEmpty());
  EXPECT_TRUE(scene->shown("latestCard"));

  // The query is empty again at this point, so it is the filter alone that hides the card.
  ASSERT_TRUE(scene->click("filter:Befehl"));
  EXPECT_FALSE(scene->shown("latestCard"));
  EXPECT_TRUE(scene->shown(row(command)));
  EXPECT_FALSE(scene->shown(row(other)));
  EXPECT_TRUE(scene->text(row(command) + "/recordMeta").contains(QStringLiteral("· BEFEHL ·")));
  // A command's raw text is "mach das Kürzer gefasst" while its final text is "Kürzer gefasst", so
  // the row has an original to unfold.
  ASSERT_TRUE(scene->click(row(command) + "/recordOriginal"));
  EXPECT_TRUE(scene->shown(row(command) + "/recordRaw"));

  // The command filter is still on. No record contains the word in any case, so the result is
  // empty with or without the filter.
  ASSERT_TRUE(scene->type("historySearch", "nichts"));
  EXPECT_TRUE(scene->shown("emptyState"));
  EXPECT_EQ(scene->text("emptyTitle"), QStringLiteral("Keine Treffer"));
  EXPECT_EQ(scene->text("emptyText"), QStringLiteral("Für „nichts“ gibt es noch kein Diktat."));
  // The button for a test dictation belongs to an empty history, not to a search without hits.
  EXPECT_FALSE(scene->shown("testDictation"));
}

TEST(HistoryPage, ProfileMenuPinsAModeAndReturnsToTheChoiceByApplication) {
  StateHarness h;
  setHistory(h, {record("Text", 0)});
  auto scene = showSlot(*h.state, "OverviewSlot");
  EXPECT_EQ(scene->text("profileMenuLabel"), QStringLiteral("→ AUTO NACH APP ▾"));
  ASSERT_TRUE(scene->click("profileMenuButton"));
  // The entries of the opened menu are clicked with clickInWindow, while the button that opens it
  // is reached with scene->click.
  ASSERT_TRUE(clickInWindow(*scene, "profileMode:mode.casual"));
  // Choosing a mode changes two settings together: the id is stored and routing by application is
  // switched off. With routing left on, the label would go on reading AUTO NACH APP.
  EXPECT_FALSE(h.state->workspace().settings.autoRouteByApp);
  EXPECT_EQ(h.state->workspace().settings.selectedModeID, "mode.casual");
  EXPECT_TRUE(scene->text("profileMenuLabel").startsWith(QStringLiteral("→ LOCKER")));
  ASSERT_TRUE(scene->click("profileMenuButton"));
  ASSERT_TRUE(clickInWindow(*scene, "profileAutomatic"));
  EXPECT_TRUE(h.state->workspace().settings.autoRouteByApp);
  EXPECT_EQ(scene->text("profileMenuLabel"), QStringLiteral("→ AUTO NACH APP ▾"));
}

TEST(HistoryPage, CopyDeleteAndADictationFinishedElsewhere) {
  StateHarness h;
  const auto first = record("Erster", 0);
  const auto second = record("Zweiter", 1);
  // 30 hours is longer than any day, so this record can't fall into today's group.
  const auto third = record("Dritter", 30);
  setHistory(h, {first, second, third});
  auto scene = showSlot(*h.state, "OverviewSlot");

  ASSERT_TRUE(scene->click(row(second) + "/recordCopy"));
  EXPECT_EQ(h.output->clipboardTexts.back(), "Zweiter");
  // The row carries its feedback in the "copied" property, while the card shows it in the button's
  // text.
  EXPECT_TRUE(scene->find(row(second) + "/recordRow")->property("copied").toBool());
  ASSERT_TRUE(scene->click("cardCopy"));
  EXPECT_EQ(h.output->clipboardTexts.back(), "Erster");
  EXPECT_EQ(scene->text("cardCopy"), QStringLiteral("Kopiert"));
  // Only the latest copy is marked: copying the card takes the mark away from the row.
  EXPECT_FALSE(scene->find(row(second) + "/recordRow")->property("copied").toBool());
  // By 1500 on the harness clock the feedback has run out. The settle after it gives the scene
  // time to take up the change.
  h.advance(1500);
  scene->settle(20);
  EXPECT_EQ(scene->text("cardCopy"), QStringLiteral("Kopieren"));

  // A new dictation appears at once as the card; the old card moves into today's group.
  const auto fresh = record("Ganz neu", 0);
  h.state->mutableWorkspace().insertDictation(fresh);
  h.state->workspaceEdited();
  scene->settle(20);
  EXPECT_EQ(scene->text("cardText"), QStringLiteral("Ganz neu"));
  EXPECT_TRUE(scene->shown(row(first)));

  ASSERT_TRUE(scene->click(row(first) + "/recordDelete"));  // no confirmation
  EXPECT_FALSE(scene->shown(row(first)));
  // Three records at the start, one inserted and one deleted leave three.
  EXPECT_EQ(h.state->workspace().history.size(), 3u);
}

TEST(HistoryPage, CorrectionWithTheLearnedWordOffer) {
  StateHarness h;
  // One word was heard as two, "kuber netties", so the correction below replaces a single stretch
  // of the sentence and leaves the rest alone.
  setHistory(h, {record("Wir nutzen kuber netties im Team.", 0)});
  auto scene = showSlot(*h.state, "OverviewSlot");
  EXPECT_FALSE(scene->shown("cardEditor"));
  ASSERT_TRUE(scene->click("cardCorrect"));
  EXPECT_TRUE(scene->shown("cardEditor"));
  // The editor takes over from the card's usual actions, so copying and restyling can't run on a
  // text that is being changed.
  EXPECT_FALSE(scene->shown("cardCopy"));
  EXPECT_FALSE(scene->shown("cardRestyle"));
  EXPECT_EQ(scene->text("cardEditor/input"), QStringLiteral("Wir nutzen kuber netties im Team."));

  ASSERT_TRUE(retype(*scene, "cardEditor/input", "Wir nutzen Kubernetes im Team."));
  ASSERT_TRUE(scene->click("cardSave"));
  EXPECT_FALSE(scene->shown("cardEditor"));
  EXPECT_EQ(h.state->workspace().history[0].finalText, "Wir nutzen Kubernetes im Team.");
  EXPECT_EQ(scene->text("cardText"), QStringLiteral("Wir nutzen Kubernetes im Team."));
  // Saving does both: it writes the final text and works out the offer from the difference between
  // the old and the new text.
  ASSERT_TRUE(scene->shown("learnedWordOffer"));

  // Read before accepting, because the dictionary need not be empty at the start. The new word is
  // then expected at index 0, ahead of older entries.
  const size_t entries = h.state->workspace().dictionary.size();
  ASSERT_TRUE(scene->click("learnedWordAccept"));
  EXPECT_FALSE(scene->shown("learnedWordOffer"));
  ASSERT_EQ(h.state->workspace().dictionary.size(), entries + 1);
  EXPECT_EQ(h.state->workspace().dictionary[0].written, "Kubernetes");

  // "Abbrechen" leaves the record as it was.
  ASSERT_TRUE(scene->click("cardCorrect"));
  ASSERT_TRUE(retype(*scene, "cardEditor/input", "Verworfen"));
  ASSERT_TRUE(scene->click("cardCancel"));
  EXPECT_EQ(scene->text("cardText"), QStringLiteral("Wir nutzen Kubernetes im Team."));
}

TEST(HistoryPage, RestyleMenuShowsProgressAndTheNewLabel) {
  StateHarness h;
  setHistory(h, {record("alter text.", 0)});
  // The delay keeps the refinement open, so the progress state can be checked before
  // h.advance(200) lets the answer arrive.
  h.refinement->refineDelay = std::chrono::milliseconds(200);
  // The answer is the same for any request. What the page really asked for is checked through
  // refineRequests instead.
  h.refinement->refiner = [](const llmcore::RefineRequest&) {
    return llmcore::RefinementResult{"Old text in English.", 80, "Kompakt", true};
  };
  auto scene = showSlot(*h.state, "OverviewSlot");
  EXPECT_FALSE(scene->shown("cardReprocess"));  // no archived audio
  EXPECT_FALSE(scene->shown("cardOriginal"));   // raw and final text are equal
  ASSERT_TRUE(scene->click("cardRestyle"));
  // The number is the preset's index counted from 0, so 4 is the fifth one, "Auf Englisch".
  // Reordering the presets breaks this test.
  ASSERT_TRUE(clickInWindow(*scene, "restyle:4"));
  // The preset's instruction travels in the rawTranscript field of the request.
  EXPECT_EQ(h.refinement->refineRequests.back().rawTranscript, "Translate cleanly into natural English");
  EXPECT_EQ(scene->text("cardRestyle"), QStringLiteral("Formuliert …"));
  EXPECT_FALSE(scene->find("cardRestyle")->isEnabled());
  // The spinner stands inside the label, 5 before its text.
  {
    QQuickItem* button = scene->find("cardRestyle");
    QQuickItem* spinner = scene->find("cardRestyle/cardRestyleProgress");
    ASSERT_TRUE(spinner);
    QQuickItem* label = nullptr;
    // The label is looked up by its text among the spinner's siblings. If none matches, the
    // pointer stays null and the ASSERT below ends the test before it is used.
    for (QQuickItem* sibling : spinner->parentItem()->childItems())
      if (sibling->property("text").toString() == QStringLiteral("Formuliert …")) label = sibling;
    ASSERT_TRUE(label);
    // Every edge is mapped into the button's coordinates, as spinner and label may sit in nested
    // items. With the spinner ending at x = 30, the text has to start at 35.
    const qreal spinnerStart = spinner->mapToItem(button, QPointF(0, 0)).x();
    const qreal spinnerEnd = spinner->mapToItem(button, QPointF(spinner->width(), 0)).x();
    EXPECT_GE(spinnerStart, 0);
    EXPECT_DOUBLE_EQ(label->mapToItem(button, QPointF(0, 0)).x() - spinnerEnd, 5);
    // Together with the check on spinnerStart this keeps spinner and text within the button's
    // width.
    EXPECT_LE(label->mapToItem(button, QPointF(label->width(), 0)).x(), button->width());
  }
  EXPECT_TRUE(scene->shown("cardCopy"));  // copying stays available
  // The same 200 as refineDelay, so the answer is due exactly now.
  h.advance(200);
  scene->settle(20);
  EXPECT_EQ(scene->text("cardRestyle"), QStringLiteral("Stil ändern ▾"));
  EXPECT_TRUE(scene->find("cardRestyle")->isEnabled());
  EXPECT_EQ(scene->text("cardText"), QStringLiteral("Old text in English."));
  // The caption takes the preset's label, "Englisch", and not the "Kompakt" that the refiner
  // returned.
  EXPECT_TRUE(scene->text("cardMeta").contains(QStringLiteral("· Englisch ·")));
  // The button was hidden while both texts were equal. Now the raw text is "alter text." and the
  // final one is English, so there is an original to show.
  ASSERT_TRUE(scene->click("cardOriginal"));
  EXPECT_TRUE(scene->shown("cardRaw"));
  EXPECT_EQ(scene->text("cardOriginal"), QStringLiteral("Original ausblenden"));
}

TEST(HistoryPage, PermissionsNoticeAndTheFirstUseEmptyState) {
  StateHarness h;
  setHistory(h, {});
  // The platform's values are plain fields, so statusChanged has to be called after setting them.
  // With trusted set, only the microphone is missing and its entry stands alone in the notice.
  h.platform->micAuthorized = false;
  h.platform->trusted = true;
  h.platform->statusChanged();
  auto scene = showSlot(*h.state, "OverviewSlot");
  EXPECT_TRUE(scene->shown("permissionsNotice"));
  EXPECT_TRUE(scene->shown("permissionMicrophone"));
  EXPECT_FALSE(scene->shown("permissionAccessibility"));
  // Must be set before the click, since the click sends the request that it answers. Once the
  // microphone is granted nothing is missing and the whole notice goes.
  h.platform->micGrantedOnRequest = true;
  ASSERT_TRUE(scene->click("permissionMicrophone"));
  EXPECT_FALSE(scene->shown("permissionsNotice"));

  EXPECT_FALSE(scene->shown("latestCard"));
  EXPECT_EQ(scene->text("emptyTitle"), QStringLiteral("Sag’s einfach."));
  EXPECT_TRUE(scene->text("emptyText").startsWith(QStringLiteral("Halte die rechte Alt-Taste in Mail")));
  EXPECT_EQ(scene->text("testDictation"), QStringLiteral("Test-Diktat starten"));
  // The click starts a recording, and the same button then offers to end it.
  ASSERT_TRUE(scene->click("testDictation"));
  EXPECT_EQ(h.state->hud().phase().kind, DictationPhase::Kind::recording);
  EXPECT_EQ(scene->text("testDictation"), QStringLiteral("Aufnahme beenden"));
}

TEST(HistoryPage, TheShowcaseHidesTheNotice) {
  StateHarness h;
  setHistory(h, {});
  h.platform->micAuthorized = false;
  h.platform->statusChanged();
  // Built from QML text because suppressPermissionsBanner has to be set on the slot. The
  // microphone is missing, so without that property the notice would be due.
  uitest::QmlScene scene(
      QStringLiteral("import Murvel.Views\nOverviewSlot { width: 860; height: 700; suppressPermissionsBanner: true }"),
      testing::slotFeatures(*h.state, QStringLiteral("OverviewSlot")));
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  EXPECT_FALSE(scene.shown("permissionsNotice"));
  EXPECT_TRUE(scene.shown("emptyState"));
}

TEST(HistoryPage, DictatedTextIsShownAsPlainText) {
  StateHarness h;
  // The first record becomes the card and the second a row, so both text items are covered. Shown
  // as rich text, the tags would vanish and "&amp;" would shrink to "&".
  setHistory(h, {record("<b>fett</b> &amp; <i>x</i>", 0), record("<a href=\"x\">Link</a>", 0)});
  auto scene = showSlot(*h.state, "OverviewSlot");
  EXPECT_EQ(scene->text("cardText"), QStringLiteral("<b>fett</b> &amp; <i>x</i>"));
  QQuickItem* text = scene->find("cardText");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->property("textFormat").toInt(), 0);  // TextEdit.PlainText
  // The name works without a row prefix because only one record is left for the list.
  EXPECT_EQ(scene->text("recordText"), QStringLiteral("<a href=\"x\">Link</a>"));
  EXPECT_EQ(scene->find("recordText")->property("textFormat").toInt(), 0);
}

// The records' lines lie 3.5 apart, the card's 4, every paragraph of them.
TEST(HistoryPage, RecordAndCardLineSpacing) {
  StateHarness h;
  // Both texts have line breaks, two lines for the card and three for the row, so paragraphs after
  // the first are checked too.
  setHistory(h, {record("Erste Zeile\nzweite Zeile", 0), record("Eins\nzwei\ndrei", 1)});
  auto scene = showSlot(*h.state, "OverviewSlot");
  const struct {
    const char* item;
    qreal spacing;
  } cases[] = {{"cardText", 4}, {"recordText", 3.5}};
  for (const auto& c : cases) {
    QQuickItem* text = scene->find(QString::fromLatin1(c.item));
    ASSERT_TRUE(text) << c.item;
    QTextDocument* document = text->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    int blocks = 0;
    // Each paragraph is a text block with its own format, so spacing set on the first block alone
    // would fail here.
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next(), ++blocks) {
      EXPECT_EQ(b.blockFormat().lineHeightType(), QTextBlockFormat::LineDistanceHeight) << c.item;
      EXPECT_DOUBLE_EQ(b.blockFormat().lineHeight(), c.spacing) << c.item;
    }
    // Without this count, a document with no blocks or just one would pass the loop unnoticed.
    EXPECT_GE(blocks, 2) << c.item;
  }
}

}  // namespace
}  // namespace murvel
