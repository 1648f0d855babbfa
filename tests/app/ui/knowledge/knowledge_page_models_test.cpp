// The editors of modes, dictionary and snippets: their add-button rules as tables, the
// forms handing their texts to the state, the in-place edits that save without a sync,
// the confirmed deletes and the row dividers.
#include <gtest/gtest.h>

#include "app/state/state_fixture.h"
#include "app/ui/dictionary/dictionary_page_model.h"
#include "app/ui/lists/editor_texts.h"
#include "app/ui/modes/modes_page_model.h"
#include "app/ui/snippets/snippets_page_model.h"

namespace murvel {
namespace {

using testing::StateHarness;

// Runs the page models of modes, dictionary and snippets against a real app state, and checks the
// rows they show, the state behind them and what was written to disk. A test fills the form
// through setters, calls the add or save method and then reads the KeyedListModel. Deletes take
// two steps: askDelete marks an entry, and the model's deletion object confirms or cancels it.
// SyncCounter tells apart the edits that ask for a sync from those that merely save, while stored
// loads the written workspace afresh, so it shows what was really saved.
MurvelWorkspaceData stored(const StateHarness& h) { return MurvelStore(h.writtenWorkspace()).load(); }

// Counts the quiet syncs the state asks for.
struct SyncCounter {
  // Counting starts with construction, so a test creates it after preparing the workspace and
  // those changes stay out of the count.
  explicit SyncCounter(StateHarness& h) {
    // The member object is the connection's context, so the connection ends with the counter and
    // the captured this is not called afterwards. As a QObject cannot be copied, neither can the
    // struct, which keeps that pointer valid.
    QObject::connect(h.state.get(), &MurvelAppState::silentSyncRequested, &context, [this] { ++count; });
  }
  QObject context;
  int count = 0;
};

// Collects the divider flag of the rows from top to bottom. The expected shape is false for the
// first row and true for the rest, also after rows were added in front.
std::vector<bool> dividers(KeyedListModel& list) {
  std::vector<bool> out;
  for (int i = 0; i < list.count(); ++i) out.push_back(list.get(i)["dividerAbove"].toBool());
  return out;
}

TEST(EditorTexts, AddableText) {
  const struct {
    const char* text;
    bool addable;
  } cases[] = {
      {"", false},      {" ", false},     {"\t  \t", false}, {"\u00A0", false},  // no-break space is white space
      {"\n", true},     {" \n ", true},   {"\r\n", true},    {"a", true},         {"  a  ", true},
  };
  // Spaces, tabs and no-break spaces alone do not enable the add button, but a line break does,
  // even between spaces. The trimming on adding is stricter, which the add tests below rely on.
  for (const auto& c : cases)
    EXPECT_EQ(editors::hasAddableText(QString::fromUtf8(c.text)), c.addable) << "\"" << c.text << "\"";
  EXPECT_EQ(editors::quoted(QStringLiteral("x y")), QStringLiteral("„x y“"));
}

TEST(DictionaryPageModel, AddButtonFollowsTheWrittenFormOnly) {
  StateHarness h;
  DictionaryPageModel vm;
  vm.setSettingsState(&h.state->settings());
  const struct {
    const char* spoken;
    const char* written;
    bool enabled;
  } cases[] = {
      {"", "", false}, {"kuber", "", false}, {"kuber", "   ", false}, {"", "Kubernetes", true},
      {"", "\n", true}, {"   ", " K ", true},
  };
  // One model runs through all rows, so the button must follow the latest texts and keep nothing
  // from the row before. A spoken form without a written one is not enough.
  for (const auto& c : cases) {
    vm.setSpoken(QString::fromUtf8(c.spoken));
    vm.setWritten(QString::fromUtf8(c.written));
    EXPECT_EQ(vm.canAdd(), c.enabled) << c.spoken << "|" << c.written;
  }
}

TEST(DictionaryPageModel, AddListDeleteAndEmptyState) {
  StateHarness h;
  // Emptied before the model is attached, so that the entry counts and the empty state below start
  // from nothing.
  h.state->mutableWorkspace().dictionary.clear();
  DictionaryPageModel vm;
  vm.setSettingsState(&h.state->settings());
  EXPECT_TRUE(vm.isEmpty());
  SyncCounter syncs(h);

  // Only line breaks: the fields empty, nothing is added.
  vm.setSpoken(QStringLiteral("x"));
  // Line breaks pass the button rule but are trimmed away on adding. This is the case in which
  // add() is reachable and still must add nothing, while the fields are cleared all the same.
  vm.setWritten(QStringLiteral("\n\n"));
  vm.add();
  EXPECT_TRUE(vm.spoken().isEmpty());
  EXPECT_TRUE(vm.written().isEmpty());
  EXPECT_TRUE(vm.isEmpty());

  // The spoken field was emptied by the add before, so this entry has a written form only.
  vm.setWritten(QStringLiteral(" Quorvin "));
  vm.add();
  vm.setSpoken(QStringLiteral(" kuber netties "));
  vm.setWritten(QStringLiteral("Kubernetes"));
  vm.add();
  vm.setSpoken(QStringLiteral("kuber netties"));
  vm.setWritten(QStringLiteral("Kubernetes"));
  // The spaces around the first spoken form are trimmed, so both pairs really are equal.
  // Duplicates are kept, and the entries need ids of their own to stay apart.
  vm.add();  // the same pair twice gives two entries
  EXPECT_FALSE(vm.isEmpty());
  // The reference stays in use to the end of the test: the page model changes this one list in
  // place instead of handing out new ones.
  KeyedListModel& list = *vm.entries();
  ASSERT_EQ(list.count(), 3);
  // New entries go in front, so row 0 is the last one added.
  EXPECT_EQ(list.get(0)["written"].toString(), QStringLiteral("Kubernetes"));
  EXPECT_EQ(list.get(0)["spoken"].toString(), QStringLiteral("kuber netties"));
  EXPECT_TRUE(list.get(0)["hasSpoken"].toBool());
  EXPECT_EQ(list.get(2)["written"].toString(), QStringLiteral("Quorvin"));  // trimmed, oldest last
  EXPECT_FALSE(list.get(2)["hasSpoken"].toBool());                         // a vocabulary-only term
  EXPECT_EQ(list.get(0)["deleteLabel"].toString(), QStringLiteral("„Kubernetes“ löschen"));
  EXPECT_EQ(dividers(list), (std::vector<bool>{false, true, true}));
  // One sync for each of the three real additions. The attempt with line breaks asked for none.
  EXPECT_EQ(syncs.count, 3);

  // Delete: marking changes nothing, cancel keeps the entry, confirm removes it.
  const QString id = list.get(0)["entryId"].toString();
  vm.askDelete(id);
  ASSERT_TRUE(vm.deletion()->active());
  EXPECT_EQ(vm.deletion()->title(), QStringLiteral("Eintrag löschen?"));
  EXPECT_EQ(vm.deletion()->message(), QStringLiteral("„Kubernetes“ wird aus dem Wörterbuch entfernt."));
  EXPECT_EQ(list.count(), 3);
  vm.deletion()->cancel();
  EXPECT_FALSE(vm.deletion()->active());
  EXPECT_EQ(list.count(), 3);
  vm.askDelete(id);
  vm.deletion()->confirm();
  EXPECT_FALSE(vm.deletion()->active());
  EXPECT_EQ(list.count(), 2);
  // The row is gone by key and not just by count, so it was the marked one of the two equal
  // entries that went.
  EXPECT_EQ(list.indexOfKey(id), -1);
  EXPECT_EQ(stored(h).dictionary.size(), 2u);
  // An id that matches no entry opens no question, so a later confirm has nothing to act on.
  vm.askDelete(QStringLiteral("not-an-id"));
  EXPECT_FALSE(vm.deletion()->active());

  // Asks for row 0 both times, since the next entry moves up after each delete.
  for (int i = 0; i < 2; ++i) {
    vm.askDelete(list.get(0)["entryId"].toString());
    vm.deletion()->confirm();
  }
  EXPECT_TRUE(vm.isEmpty());
}

TEST(SnippetsPageModel, AddButtonNeedsBothTexts) {
  StateHarness h;
  SnippetsPageModel vm;
  vm.setSettingsState(&h.state->settings());
  const struct {
    const char* trigger;
    const char* expansion;
    bool enabled;
  } cases[] = {
      {"", "", false},       {"  ", "Text", false},  {"mfg", "", false}, {"mfg", "   ", false},
      {"mfg", "\n", true},   {"mfg", "Gruß", true},  {"\n", "Gruß", true},
  };
  // Both texts go by the same rule as the dictionary's written form, so "\n" counts as text on
  // either side, while an empty or blank field keeps the button off.
  for (const auto& c : cases) {
    vm.setTrigger(QString::fromUtf8(c.trigger));
    vm.setExpansion(QString::fromUtf8(c.expansion));
    EXPECT_EQ(vm.canAdd(), c.enabled) << c.trigger << "|" << c.expansion;
  }
}

TEST(SnippetsPageModel, AddSwitchDelete) {
  StateHarness h;
  h.state->mutableWorkspace().snippets.clear();
  SnippetsPageModel vm;
  vm.setSettingsState(&h.state->settings());
  EXPECT_TRUE(vm.isEmpty());
  SyncCounter syncs(h);

  vm.setTrigger(QStringLiteral("leer"));
  // The trigger is fine and the expansion is trimmed to nothing. One empty text is enough to
  // refuse the snippet, yet both fields are cleared.
  vm.setExpansion(QStringLiteral("\n"));
  vm.add();
  EXPECT_TRUE(vm.trigger().isEmpty());
  EXPECT_TRUE(vm.expansion().isEmpty());
  EXPECT_TRUE(vm.isEmpty());

  // Trigger and expansion are trimmed at their ends, line breaks included. The break inside the
  // next snippet's expansion must stay.
  vm.setTrigger(QStringLiteral(" kalender link\n"));
  vm.setExpansion(QStringLiteral(" https://cal.example/abc \n"));
  vm.add();
  vm.setTrigger(QStringLiteral("mfg"));
  vm.setExpansion(QStringLiteral("Mit freundlichen Grüßen\nAnna"));
  vm.add();
  KeyedListModel& list = *vm.snippets();
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.get(0)["trigger"].toString(), QStringLiteral("mfg"));
  EXPECT_EQ(list.get(0)["expansion"].toString(), QStringLiteral("Mit freundlichen Grüßen\nAnna"));
  EXPECT_EQ(list.get(1)["triggerLine"].toString(), QStringLiteral("„kalender link“"));
  EXPECT_EQ(list.get(1)["expansion"].toString(), QStringLiteral("https://cal.example/abc"));
  EXPECT_TRUE(list.get(1)["isEnabled"].toBool());
  EXPECT_EQ(list.get(1)["deleteLabel"].toString(), QStringLiteral("Textbaustein „kalender link“ löschen"));
  EXPECT_EQ(dividers(list), (std::vector<bool>{false, true}));
  // The refused attempt asked for no sync, so just the two additions count.
  EXPECT_EQ(syncs.count, 2);

  // The switch writes in place and saves, without a sync; an unchanged value saves nothing.
  const QString id = list.get(1)["snippetId"].toString();
  // Created after the additions, so that it counts the switch's change alone.
  uitest::SignalCounter edits(h.state.get(), &MurvelAppState::workspaceChanged);
  vm.setEnabled(id, false);
  EXPECT_FALSE(list.get(1)["isEnabled"].toBool());
  // The state keeps the snippets in the order of the rows, so index 1 is the row that was
  // switched.
  EXPECT_FALSE(h.state->workspace().snippets[1].isEnabled);
  EXPECT_FALSE(stored(h).snippets[1].isEnabled);
  // The value is already false. The model must notice this, or each repeated call would write the
  // workspace again.
  vm.setEnabled(id, false);
  EXPECT_EQ(edits.count(), 1);
  EXPECT_EQ(syncs.count, 2);
  EXPECT_EQ(list.count(), 2);

  vm.askDelete(id);
  EXPECT_EQ(vm.deletion()->title(), QStringLiteral("Textbaustein löschen?"));
  EXPECT_EQ(vm.deletion()->message(), QStringLiteral("„kalender link“ wird aus deinen Textbausteinen entfernt."));
  vm.deletion()->cancel();
  EXPECT_EQ(list.count(), 2);
  vm.askDelete(id);
  vm.deletion()->confirm();
  EXPECT_EQ(list.count(), 1);
  vm.askDelete(list.get(0)["snippetId"].toString());
  vm.deletion()->confirm();
  EXPECT_TRUE(vm.isEmpty());
  // Two additions and two confirmed deletes. The switch and the cancelled delete add nothing.
  EXPECT_EQ(syncs.count, 4);
}

TEST(ModesRules, SplitBundleIDs) {
  const struct {
    const char* text;
    std::vector<std::string> ids;
  } cases[] = {
      {"", {}},
      {" , ,", {}},
      {"org.gnome.texteditor", {"org.gnome.texteditor"}},
      {" thunderbird ,, Slack , thunderbird", {"thunderbird", "Slack", "thunderbird"}},  // case and repeats kept
      {"a,\n b \n,c", {"a", "b", "c"}},
  };
  // Split at commas, with each part trimmed, line breaks included, and empty parts dropped. Order,
  // case and repeats stay as typed.
  for (const auto& c : cases) EXPECT_EQ(modes::splitBundleIDs(QString::fromUtf8(c.text)), c.ids) << c.text;
}

TEST(ModesRules, PinChipEditorAndAppsText) {
  MurvelSettings s;
  const struct {
    bool autoRoute;
    const char* selected;
    const char* mode;
    bool pinned;
  } cases[] = {
      {true, "mode.casual", "mode.casual", false},  // the choice by application pins nothing
      {false, "mode.casual", "mode.casual", true},
      {false, "mode.casual", "mode.code", false},
  };
  // A mode counts as pinned when the choice by application is off and its id is the selected one.
  // The first row shows that the selected id alone says nothing.
  for (const auto& c : cases) {
    s.autoRouteByApp = c.autoRoute;
    s.selectedModeID = c.selected;
    EXPECT_EQ(modes::isPinned(s, c.mode), c.pinned) << c.autoRoute << c.selected << c.mode;
  }
  EXPECT_EQ(modes::chipTitle(true), QStringLiteral("Standard"));
  EXPECT_EQ(modes::chipTitle(false), QStringLiteral("Als Standard"));
  EXPECT_EQ(modes::chipTooltip(true), QStringLiteral("Wieder automatisch nach App wählen"));
  EXPECT_EQ(modes::chipTooltip(false), QStringLiteral("Dieses Profil dauerhaft für alle Apps nutzen"));
  // The first argument stands for a built-in mode, the second for an opened editor: a custom mode
  // shows its editor regardless, a built-in one only when opened.
  EXPECT_TRUE(modes::editorShown(false, false));
  EXPECT_FALSE(modes::editorShown(true, false));
  EXPECT_TRUE(modes::editorShown(true, true));
  EXPECT_EQ(modes::editorToggleText(false), QStringLiteral("Stil-Anweisung anpassen"));
  EXPECT_EQ(modes::editorToggleText(true), QStringLiteral("Stil-Anweisung ausblenden"));

  MurvelMode m;
  // A mode without applications of its own is shown as the one for the rest.
  EXPECT_EQ(modes::appsText(m), QStringLiteral("→ ALLE ÜBRIGEN APPS"));
  m.appBundleIDs = {"org.example.editor", "com.other.editor", "thunderbird"};
  // The three ids give two names, as org.example.editor and com.other.editor share a display name.
  // The expected text is built with friendlyName, so it stays right if that function changes its
  // spelling.
  const QString expected = QStringLiteral("→ ") + QString::fromStdString(MurvelMode::friendlyName("org.example.editor")) +
                           QStringLiteral(" · ") + QString::fromStdString(MurvelMode::friendlyName("thunderbird"));
  EXPECT_EQ(modes::appsText(m), expected);  // the same display name shows once
}

TEST(ModesPageModel, PinsEditorsAndDividers) {
  StateHarness h;
  ModesPageModel vm;
  vm.setSettingsState(&h.state->settings());
  KeyedListModel& list = *vm.modes();
  // The fresh state brings five built-in modes, and the row numbers used below rest on their
  // order.
  ASSERT_EQ(list.count(), 5);
  EXPECT_EQ(dividers(list), (std::vector<bool>{false, true, true, true, true}));
  // Reads the list anew on each call, so the same lambda serves before and after each change.
  auto chips = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(list.get(i)["chipTitle"].toString().toStdString());
    return out;
  };
  const std::vector<std::string> none(5, "Als Standard");
  EXPECT_EQ(chips(), none);

  // mode.code is row 3. The other rows are compared as well, because at most one mode may be
  // pinned at a time.
  vm.togglePin(QStringLiteral("mode.code"));
  EXPECT_EQ(chips(), (std::vector<std::string>{"Als Standard", "Als Standard", "Als Standard", "Standard",
                                               "Als Standard"}));
  EXPECT_TRUE(list.get(3)["pinned"].toBool());
  vm.togglePin(QStringLiteral("mode.code"));  // back to the choice by application
  EXPECT_EQ(chips(), none);
  EXPECT_TRUE(h.state->workspace().settings.autoRouteByApp);
  // Unpinning turns the choice by application back on but leaves the selected id standing. Code
  // that looks for a pinned mode must therefore check autoRouteByApp too.
  EXPECT_EQ(h.state->workspace().settings.selectedModeID, "mode.code");

  // Built-in rows: no delete, the editor only while open.
  EXPECT_TRUE(list.get(0)["isBuiltIn"].toBool());
  EXPECT_FALSE(list.get(0)["editorShown"].toBool());
  EXPECT_EQ(list.get(0)["editorToggleText"].toString(), QStringLiteral("Stil-Anweisung anpassen"));
  // Opening the editor is a matter of the page: the row changes its flag and its button text
  // together.
  vm.toggleEditor(QStringLiteral("mode.standard"));
  EXPECT_TRUE(list.get(0)["editorShown"].toBool());
  EXPECT_EQ(list.get(0)["editorToggleText"].toString(), QStringLiteral("Stil-Anweisung ausblenden"));
  vm.toggleEditor(QStringLiteral("mode.standard"));
  EXPECT_FALSE(list.get(0)["editorShown"].toBool());
  // For a built-in mode the request is dropped before any question opens.
  vm.askDelete(QStringLiteral("mode.standard"));
  EXPECT_FALSE(vm.deletion()->active());
}

TEST(ModesPageModel, InstructionIsSavedOnEveryChangeWithoutASync) {
  StateHarness h;
  ModesPageModel vm;
  vm.setSettingsState(&h.state->settings());
  SyncCounter syncs(h);
  // mode.notes is the last of the five, hence index 4 in the state, in the stored file and in the
  // rows alike.
  vm.setInstruction(QStringLiteral("mode.notes"), QStringLiteral("Stichpunkte"));
  EXPECT_EQ(h.state->workspace().modes[4].instruction, "Stichpunkte");
  EXPECT_EQ(stored(h).modes[4].instruction, "Stichpunkte");
  EXPECT_EQ(vm.modes()->get(4)["instruction"].toString(), QStringLiteral("Stichpunkte"));
  // Unlike the form for a new mode, this edit accepts an empty text, so a user can clear the field
  // while typing.
  vm.setInstruction(QStringLiteral("mode.notes"), QString());  // edited down to nothing: stored empty
  EXPECT_EQ(stored(h).modes[4].instruction, "");
  EXPECT_EQ(syncs.count, 0);
}

TEST(ModesPageModel, NewModeFormAndDelete) {
  StateHarness h;
  ModesPageModel vm;
  vm.setSettingsState(&h.state->settings());
  EXPECT_FALSE(vm.showingNewMode());
  vm.toggleNewMode();
  EXPECT_TRUE(vm.showingNewMode());
  vm.setNewName(QStringLiteral("Arztbrief"));
  vm.setNewInstruction(QStringLiteral("Sachlich und medizinisch korrekt"));
  vm.setNewBundleIDs(QStringLiteral(" libreoffice-writer , ,org.gnome.texteditor "));
  // Closing and saving differ: both cancelNewMode and the toggle hide the form but keep its texts,
  // and saveNewMode empties it.
  vm.cancelNewMode();  // keeps the texts
  EXPECT_FALSE(vm.showingNewMode());
  vm.toggleNewMode();
  EXPECT_EQ(vm.newName(), QStringLiteral("Arztbrief"));
  vm.toggleNewMode();  // closing with the header button keeps them too
  EXPECT_EQ(vm.newName(), QStringLiteral("Arztbrief"));
  vm.toggleNewMode();
  vm.saveNewMode();
  EXPECT_FALSE(vm.showingNewMode());
  EXPECT_TRUE(vm.newName().isEmpty());
  EXPECT_TRUE(vm.newInstruction().isEmpty());
  EXPECT_TRUE(vm.newBundleIDs().isEmpty());
  KeyedListModel& list = *vm.modes();
  ASSERT_EQ(list.count(), 6);
  // Refers into the state's own list, so it is read before later edits can move or remove the
  // entry.
  const MurvelMode& custom = h.state->workspace().modes[5];
  // The bundle text went through the comma splitting, which dropped the blank part and the spaces
  // around the ids.
  EXPECT_EQ(custom.appBundleIDs, (std::vector<std::string>{"libreoffice-writer", "org.gnome.texteditor"}));
  EXPECT_EQ(list.get(5)["description"].toString(), QStringLiteral("Eigener Modus"));
  EXPECT_FALSE(list.get(5)["isBuiltIn"].toBool());
  EXPECT_TRUE(list.get(5)["editorShown"].toBool());  // always open for a custom mode
  EXPECT_EQ(list.get(5)["deleteLabel"].toString(), QStringLiteral("Profil „Arztbrief“ löschen"));

  // A name alone, or an instruction of spaces: the form closes, empties, adds nothing.
  vm.toggleNewMode();
  vm.setNewName(QStringLiteral("Nur Name"));
  vm.setNewInstruction(QStringLiteral("   "));
  // Here saving means closing: the form is emptied although nothing was added, so the typed name
  // is lost.
  vm.saveNewMode();
  EXPECT_FALSE(vm.showingNewMode());
  EXPECT_TRUE(vm.newName().isEmpty());
  EXPECT_EQ(list.count(), 6);

  // Deleting the pinned custom mode returns to the choice by application.
  const QString id = list.get(5)["modeId"].toString();
  // Pinned first, so that the delete has to clean up the settings as well as the list.
  vm.togglePin(id);
  EXPECT_TRUE(list.get(5)["pinned"].toBool());
  vm.askDelete(id);
  EXPECT_EQ(vm.deletion()->title(), QStringLiteral("Profil löschen?"));
  EXPECT_EQ(vm.deletion()->message(), QStringLiteral("„Arztbrief“ wird aus deinen Profilen entfernt."));
  vm.deletion()->cancel();
  EXPECT_EQ(list.count(), 6);
  vm.askDelete(id);
  vm.deletion()->confirm();
  EXPECT_EQ(list.count(), 5);
  // Left alone, the settings would point at a mode that is gone with the choice by application
  // off. No remaining mode takes over the pin; autoRouteByApp goes back on instead.
  for (int i = 0; i < list.count(); ++i) EXPECT_FALSE(list.get(i)["pinned"].toBool());
  EXPECT_TRUE(h.state->workspace().settings.autoRouteByApp);
}

}  // namespace
}  // namespace murvel
