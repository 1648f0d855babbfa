// The modes, dictionary and snippets pages offscreen, driven by object names: adding,
// editing in place, deleting after the confirmation, dividers and the empty states.
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/ui/murvel_theme.h"
#include "app/ui/page_driver.h"

namespace murvel {
namespace {

using testing::clickInWindow;
using testing::findInWindow;
using testing::retype;
using testing::showSlot;
using testing::StateHarness;

// Drives the dictionary, snippets and modes pages with a StateHarness and a scene from showSlot,
// and compares what the scene shows with the workspace in memory and, where saving matters, with
// the file that stored() reads back. Rows are addressed by object names that contain the id of an
// item, so a test reads the id from the workspace after adding one. The delete dialog is looked up
// in the window and not in the scene, hence findInWindow and clickInWindow. Each test is one long
// sequence whose later steps rely on the rows left by the earlier ones.
MurvelWorkspaceData stored(const StateHarness& h) { return MurvelStore(h.writtenWorkspace()).load(); }

// Gives the object name of one row, for example "entry:" followed by the id as text. Callers
// append "/" and a child's name to reach an item inside that row.
QString rowName(const char* prefix, const Uuid& id) { return QLatin1String(prefix) + QString::fromStdString(id.str()); }

// Dividers drawn between the rows of the page's lists.
int shownDividers(uitest::QmlScene& scene) {
  int n = 0;
  for (QQuickItem* d : scene.findAll(QStringLiteral("rowDivider"))) {
    bool visible = true;
    // The walk ends at the null parent above the topmost item. One hidden ancestor is enough for
    // the divider not to count.
    for (QQuickItem* i = d; i; i = i->parentItem()) visible = visible && i->isVisible();
    n += visible ? 1 : 0;
  }
  return n;
}

TEST(DictionaryPage, AddDeleteAndTheEmptyState) {
  StateHarness h;
  // The dictionary is emptied before the page is built, so the first checks see the empty state
  // whatever the harness starts with.
  h.state->mutableWorkspace().dictionary.clear();
  h.state->workspaceEdited();
  auto scene = showSlot(*h.state, "DictionarySlot");
  EXPECT_TRUE(scene->shown("emptyList"));
  EXPECT_FALSE(scene->shown("entryList"));
  EXPECT_FALSE(scene->find("addEntry")->isEnabled());

  ASSERT_TRUE(scene->type("spokenField/input", "kuber netties"));
  EXPECT_FALSE(scene->find("addEntry")->isEnabled());  // the written form decides
  // Three blanks don't count as a written form, so the button stays off.
  ASSERT_TRUE(scene->type("writtenField/input", "   "));
  EXPECT_FALSE(scene->find("addEntry")->isEnabled());
  // The entry is stored without the outer blanks: " Kubernetes " comes back as "Kubernetes" below.
  ASSERT_TRUE(retype(*scene, "writtenField/input", " Kubernetes "));
  ASSERT_TRUE(scene->find("addEntry")->isEnabled());
  ASSERT_TRUE(scene->click("addEntry"));
  EXPECT_TRUE(scene->text("spokenField/input").isEmpty());
  EXPECT_TRUE(scene->text("writtenField/input").isEmpty());
  ASSERT_EQ(h.state->workspace().dictionary.size(), 1u);
  // This is a copy, because the next add puts another entry at index 0. The row name made from its
  // id keeps pointing at the same entry.
  const DictionaryEntry entry = h.state->workspace().dictionary[0];
  EXPECT_EQ(entry.written, "Kubernetes");
  const QString row = rowName("entry:", entry.id);
  EXPECT_TRUE(scene->shown(row));
  EXPECT_EQ(scene->text(row + "/entrySpoken"), QStringLiteral("kuber netties"));
  EXPECT_EQ(scene->text(row + "/entryWritten"), QStringLiteral("Kubernetes"));
  EXPECT_FALSE(scene->shown("emptyList"));

  // A term without a spoken form shows only the written form; two rows, one divider.
  ASSERT_TRUE(scene->type("writtenField/input", "Quorvin"));
  ASSERT_TRUE(scene->click("addEntry"));
  // New entries go to the front, so index 0 is now the term just added and the Kubernetes entry
  // has moved behind it.
  const QString term = rowName("entry:", h.state->workspace().dictionary[0].id);
  EXPECT_FALSE(scene->shown(term + "/entrySpoken"));
  EXPECT_EQ(shownDividers(*scene), 1);

  // The trash button only asks; "Abbrechen" keeps the entry, "Löschen" removes it.
  ASSERT_TRUE(scene->click(row + "/deleteEntry"));
  ASSERT_TRUE(findInWindow(*scene, "deleteDialogTitle"));
  EXPECT_EQ(findInWindow(*scene, "deleteDialogTitle")->property("text").toString(), QStringLiteral("Eintrag löschen?"));
  EXPECT_EQ(findInWindow(*scene, "deleteDialogMessage")->property("text").toString(),
            QStringLiteral("„Kubernetes“ wird aus dem Wörterbuch entfernt."));
  EXPECT_EQ(h.state->workspace().dictionary.size(), 2u);
  ASSERT_TRUE(clickInWindow(*scene, "deleteCancel"));
  EXPECT_FALSE(findInWindow(*scene, "deleteDialogTitle"));
  EXPECT_EQ(h.state->workspace().dictionary.size(), 2u);
  ASSERT_TRUE(scene->click(row + "/deleteEntry"));
  ASSERT_TRUE(clickInWindow(*scene, "deleteConfirm"));
  EXPECT_FALSE(findInWindow(*scene, "deleteDialogTitle"));
  EXPECT_EQ(h.state->workspace().dictionary.size(), 1u);
  // The row is held as a name and not as an item pointer, so it can still be asked for after the
  // row is gone.
  EXPECT_FALSE(scene->shown(row));
  ASSERT_TRUE(scene->click(term + "/deleteEntry"));
  ASSERT_TRUE(clickInWindow(*scene, "deleteConfirm"));
  EXPECT_TRUE(scene->shown("emptyList"));
  // Reading the file back shows that the deletions were written and not just made in memory.
  EXPECT_TRUE(stored(h).dictionary.empty());
}

TEST(SnippetsPage, AddSwitchAndDelete) {
  StateHarness h;
  auto scene = showSlot(*h.state, "SnippetsSlot");
  ASSERT_EQ(h.state->workspace().snippets.size(), 2u);
  // The harness brings two snippets. The number of dividers is one less than the number of rows,
  // here 2 - 1 = 1.
  EXPECT_EQ(shownDividers(*scene), 1);
  EXPECT_FALSE(scene->find("addSnippet")->isEnabled());
  ASSERT_TRUE(scene->type("triggerField/input", "mfg"));
  // Unlike the dictionary form, this one needs both fields: a trigger alone leaves the button off,
  // and the expansion typed next turns it on.
  EXPECT_FALSE(scene->find("addSnippet")->isEnabled());
  ASSERT_TRUE(scene->type("expansionField/input", "Mit freundlichen Grüßen"));
  ASSERT_TRUE(scene->find("addSnippet")->isEnabled());
  ASSERT_TRUE(scene->click("addSnippet"));
  EXPECT_TRUE(scene->text("triggerField/input").isEmpty());
  EXPECT_TRUE(scene->text("expansionField/input").isEmpty());
  ASSERT_EQ(h.state->workspace().snippets.size(), 3u);
  // A new snippet is placed in front of the two from the harness.
  const VoiceSnippet added = h.state->workspace().snippets[0];
  const QString row = rowName("snippet:", added.id);
  // The German quotation marks belong to the display; the text typed was mfg without them.
  EXPECT_EQ(scene->text(row + "/snippetTrigger"), QStringLiteral("„mfg“"));
  EXPECT_EQ(scene->text(row + "/snippetExpansion"), QStringLiteral("Mit freundlichen Grüßen"));
  EXPECT_EQ(shownDividers(*scene), 2);

  // The switch saves at once and starts no sync.
  int syncs = 0;
  // The counter is connected after the add, so a sync requested by an earlier step can't be
  // mistaken for one caused by the switch.
  QObject::connect(h.state.get(), &MurvelAppState::silentSyncRequested, [&] { ++syncs; });
  ASSERT_TRUE(scene->find(row + "/snippetSwitch")->property("checked").toBool());
  // Tinted like every other switch: ink when on, the hairline colour when off.
  auto switchTint = [&] {
    // The tint sits on the switch's indicator, a separate item reached through a property. It is
    // looked up anew on each call, so the same lambda serves before and after the click.
    return scene->find(row + "/snippetSwitch")
        ->property("indicator")
        .value<QQuickItem*>()
        ->property("color")
        .value<QColor>();
  };
  EXPECT_EQ(switchTint(), MurvelTheme::forObject(scene->root())->ink());
  ASSERT_TRUE(scene->click(row + "/snippetSwitch"));
  EXPECT_EQ(switchTint(), MurvelTheme::forObject(scene->root())->line());
  EXPECT_FALSE(h.state->workspace().snippets[0].isEnabled);
  EXPECT_FALSE(stored(h).snippets[0].isEnabled);
  EXPECT_FALSE(scene->find(row + "/snippetSwitch")->property("checked").toBool());
  EXPECT_EQ(syncs, 0);

  ASSERT_TRUE(scene->click(row + "/deleteSnippet"));
  EXPECT_EQ(findInWindow(*scene, "deleteDialogMessage")->property("text").toString(),
            QStringLiteral("„mfg“ wird aus deinen Textbausteinen entfernt."));
  ASSERT_TRUE(clickInWindow(*scene, "deleteConfirm"));
  EXPECT_EQ(h.state->workspace().snippets.size(), 2u);
  EXPECT_FALSE(scene->shown(row));

  // Each pass deletes the row that is first at that moment, so the id has to be read again from
  // index 0 every time.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(scene->click(rowName("snippet:", h.state->workspace().snippets[0].id) + "/deleteSnippet"));
    ASSERT_TRUE(clickInWindow(*scene, "deleteConfirm"));
  }
  EXPECT_TRUE(scene->shown("emptyList"));
  EXPECT_FALSE(scene->shown("snippetList"));
}

TEST(ModesPage, PinEditNewModeAndDelete) {
  StateHarness h;
  auto scene = showSlot(*h.state, "ModesSlot", 1600);
  EXPECT_EQ(shownDividers(*scene), 4);  // five built-in modes
  const QString code = QStringLiteral("mode:mode.code");
  // The chip's text carries the state: "Als Standard" offers to pin the mode, "Standard" marks it
  // as pinned.
  EXPECT_EQ(scene->text(code + "/pinChip"), QStringLiteral("Als Standard"));
  // A built-in mode has no delete button; the custom mode added further down has one.
  EXPECT_FALSE(scene->shown(code + "/deleteMode"));

  ASSERT_TRUE(scene->click(code + "/pinChip"));
  EXPECT_EQ(scene->text(code + "/pinChip"), QStringLiteral("Standard"));
  EXPECT_TRUE(scene->find(code + "/pinChip")->property("selected").toBool());
  EXPECT_EQ(scene->text("mode:mode.standard/pinChip"), QStringLiteral("Als Standard"));
  // A second click on the pinned chip releases it. No mode is fixed for mode.code any more, and
  // autoRouteByApp is on afterwards.
  ASSERT_TRUE(scene->click(code + "/pinChip"));
  EXPECT_TRUE(h.state->workspace().settings.autoRouteByApp);
  EXPECT_EQ(scene->text(code + "/pinChip"), QStringLiteral("Als Standard"));

  // A built-in instruction opens on request and is saved on every change.
  EXPECT_FALSE(scene->shown(code + "/instructionEditor"));
  ASSERT_TRUE(scene->click(code + "/editorToggle"));
  EXPECT_TRUE(scene->shown(code + "/instructionEditor"));
  EXPECT_EQ(scene->text(code + "/editorToggleText"), QStringLiteral("Stil-Anweisung ausblenden"));
  ASSERT_TRUE(retype(*scene, code + "/instructionEditor/input", "Kurz"));
  // Index 3 is mode.code in the order of the built-in modes.
  EXPECT_EQ(h.state->workspace().modes[3].instruction, "Kurz");
  EXPECT_EQ(stored(h).modes[3].instruction, "Kurz");
  ASSERT_TRUE(scene->click(code + "/editorToggle"));
  scene->settle(250);  // it closes with a short animation
  EXPECT_FALSE(scene->shown(code + "/instructionEditor"));

  // The form: "Abbrechen" keeps the texts, "Speichern" adds the mode and empties them.
  EXPECT_FALSE(scene->shown("newModeForm"));
  ASSERT_TRUE(scene->click("newModeButton"));
  scene->settle(250);  // the header button opens it with a short animation
  ASSERT_TRUE(scene->shown("newModeForm"));
  ASSERT_TRUE(scene->type("newModeName/input", "Arztbrief"));
  ASSERT_TRUE(scene->type("newModeInstruction/input", "Sachlich"));
  // The apps are split at the commas, each part is trimmed and empty parts are dropped, so this
  // text gives the two ids "libreoffice-writer" and "gedit".
  ASSERT_TRUE(scene->type("newModeApps/input", " libreoffice-writer , ,gedit"));
  ASSERT_TRUE(scene->click("newModeCancel"));
  EXPECT_FALSE(scene->shown("newModeForm"));
  ASSERT_TRUE(scene->click("newModeButton"));
  scene->settle(250);
  EXPECT_EQ(scene->text("newModeName/input"), QStringLiteral("Arztbrief"));
  ASSERT_TRUE(scene->click("newModeSave"));
  EXPECT_FALSE(scene->shown("newModeForm"));
  ASSERT_EQ(h.state->workspace().modes.size(), 6u);
  // A custom mode is appended, so it is at index 5 behind the five built-in ones. The dictionary
  // and the snippets put a new item at the front instead.
  const MurvelMode custom = h.state->workspace().modes[5];
  EXPECT_EQ(custom.appBundleIDs, (std::vector<std::string>{"libreoffice-writer", "gedit"}));
  // A mode's id is a plain string and not a Uuid, so rowName() can't build this name.
  const QString row = QStringLiteral("mode:") + QString::fromStdString(custom.id);
  EXPECT_TRUE(scene->shown(row + "/instructionEditor"));  // always open for a custom mode
  EXPECT_FALSE(scene->shown(row + "/editorToggle"));
  EXPECT_EQ(scene->text(row + "/modeDescription"), QStringLiteral("Eigener Modus"));
  EXPECT_EQ(shownDividers(*scene), 5);
  // The form is opened once more to see that saving emptied the name, whereas cancelling had kept
  // it.
  ASSERT_TRUE(scene->click("newModeButton"));
  EXPECT_TRUE(scene->text("newModeName/input").isEmpty());
  ASSERT_TRUE(scene->click("newModeButton"));

  ASSERT_TRUE(scene->click(row + "/deleteMode"));
  EXPECT_EQ(findInWindow(*scene, "deleteDialogTitle")->property("text").toString(), QStringLiteral("Profil löschen?"));
  EXPECT_EQ(findInWindow(*scene, "deleteDialogMessage")->property("text").toString(),
            QStringLiteral("„Arztbrief“ wird aus deinen Profilen entfernt."));
  ASSERT_TRUE(clickInWindow(*scene, "deleteCancel"));
  // Cancelling leaves all six modes in place; the confirmed second try goes back to the five
  // built-in ones.
  EXPECT_EQ(h.state->workspace().modes.size(), 6u);
  ASSERT_TRUE(scene->click(row + "/deleteMode"));
  ASSERT_TRUE(clickInWindow(*scene, "deleteConfirm"));
  EXPECT_EQ(h.state->workspace().modes.size(), 5u);
  EXPECT_FALSE(scene->shown(row));
}

}  // namespace
}  // namespace murvel
