/*
 * Shows the workspace's modes as list rows and turns clicks on them into commands for the settings
 * state. Commands do not touch the rows: the state answers with workspaceChanged, and refresh()
 * then rebuilds the list from the workspace. The set of open editors and the texts of the new-mode
 * form live only in this object, so toggleEditor() calls refresh() itself and the form reports
 * through formChanged. Without a settings state the list is empty and the commands do nothing.
 */
#include "app/ui/modes/modes_page_model.h"

#include "app/ui/lists/editor_texts.h"
#include "base/text.h"

namespace murvel {

namespace {

QString toQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

namespace modes {

std::vector<std::string> splitBundleIDs(const QString& text) {
  std::vector<std::string> ids;
  for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    // SkipEmptyParts drops only pieces without a single character, so blank ones are caught after
    // trimming: "a, ,b," gives "a" and "b".
    std::string id = text::trimmed(piece.toStdString());
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

// A selected id alone is not enough: while autoRouteByApp is on, no mode counts as pinned, even
// the one selectedModeID names.
bool isPinned(const MurvelSettings& settings, const std::string& modeID) {
  return !settings.autoRouteByApp && settings.selectedModeID == modeID;
}

QString appsText(const MurvelMode& mode) {
  const auto names = mode.friendlyAppNames();
  if (names.empty()) return QStringLiteral("→ ALLE ÜBRIGEN APPS");
  QStringList parts;
  for (const auto& name : names) parts << toQ(name);
  return QStringLiteral("→ ") + parts.join(QStringLiteral(" · "));
}

// The title names the state once pinned and the action before that, while the tooltip tells in
// both cases what a click will do.
QString chipTitle(bool pinned) { return pinned ? QStringLiteral("Standard") : QStringLiteral("Als Standard"); }

QString chipTooltip(bool pinned) {
  return pinned ? QStringLiteral("Wieder automatisch nach App wählen")
                : QStringLiteral("Dieses Profil dauerhaft für alle Apps nutzen");
}

bool editorShown(bool isBuiltIn, bool editorOpen) { return !isBuiltIn || editorOpen; }

QString editorToggleText(bool editorOpen) {
  return editorOpen ? QStringLiteral("Stil-Anweisung ausblenden") : QStringLiteral("Stil-Anweisung anpassen");
}

}  // namespace modes

// These fourteen role names stand in the same order as the values refresh() puts in a row, so a
// role that is added or moved has to change in both places.
ModesPageModel::ModesPageModel(QObject* parent)
    : SettingsViewModel(parent),
      modes_({"modeId", "name", "appsText", "pinned", "chipTitle", "chipTooltip", "description", "isBuiltIn",
              "editorOpen", "editorShown", "editorToggleText", "instruction", "deleteLabel", "dividerAbove"}) {}

void ModesPageModel::settingsAttached(SettingsState& settings) {
  connect(&settings, &SettingsState::workspaceChanged, this, &ModesPageModel::refresh);
  // The signal reports later changes only, so the rows for the current workspace are built here.
  refresh();
}

void ModesPageModel::setNewName(const QString& text) {
  // Stopping on an equal text keeps a bound field that writes back its own value from raising
  // formChanged again.
  if (newName_ == text) return;
  newName_ = text;
  emit formChanged();
}

void ModesPageModel::setNewInstruction(const QString& text) {
  if (newInstruction_ == text) return;
  newInstruction_ = text;
  emit formChanged();
}

void ModesPageModel::setNewBundleIDs(const QString& text) {
  if (newBundleIDs_ == text) return;
  newBundleIDs_ = text;
  emit formChanged();
}

void ModesPageModel::toggleNewMode() {
  showingNewMode_ = !showingNewMode_;
  emit formChanged();
}

void ModesPageModel::cancelNewMode() {
  if (!showingNewMode_) return;
  showingNewMode_ = false;
  emit formChanged();
}

void ModesPageModel::saveNewMode() {
  // The texts are copied out first because the members are emptied before the state is called. By
  // the time the new mode leads to a workspace change, the form is already closed and blank.
  const std::string name = newName_.toStdString();
  const std::string instruction = newInstruction_.toStdString();
  std::vector<std::string> ids = modes::splitBundleIDs(newBundleIDs_);
  newName_.clear();
  newInstruction_.clear();
  newBundleIDs_.clear();
  showingNewMode_ = false;
  emit formChanged();
  if (settingsState()) settingsState()->addCustomMode(name, instruction, std::move(ids));
}

void ModesPageModel::togglePin(const QString& modeID) {
  if (!settingsState()) return;
  const std::string id = modeID.toStdString();
  // An id pins that mode, nullopt goes back to the choice by application. With "a" pinned, a click
  // on "b" selects "b" directly, since isPinned() is false for "b".
  if (modes::isPinned(settingsState()->workspace().settings, id)) settingsState()->selectManualMode(std::nullopt);
  else settingsState()->selectManualMode(id);
}

void ModesPageModel::toggleEditor(const QString& modeID) {
  // remove() returns true if the id was in the set, so one line both closes an open editor and
  // opens a closed one.
  if (!editingPromptIDs_.remove(modeID)) editingPromptIDs_.insert(modeID);
  // The set is not part of the workspace, so no workspaceChanged would follow to update the row.
  refresh();
}

void ModesPageModel::setInstruction(const QString& modeID, const QString& instruction) {
  if (!settingsState()) return;
  settingsState()->setModeInstruction(modeID.toStdString(), instruction.toStdString());
}

void ModesPageModel::askDelete(const QString& modeID) {
  if (!settingsState()) return;
  const std::string id = modeID.toStdString();
  for (const MurvelMode& mode : settingsState()->workspace().modes) {
    // Built-in modes are passed over, so asking to delete one, or an unknown id, marks nothing.
    if (mode.id != id || mode.isBuiltIn) continue;
    // Nothing is deleted yet; the callback does that later. It holds a copy of the id because the
    // mode belongs to the workspace, which can change in between, and it looks up the settings
    // state again for the same reason.
    deletion_.mark(modeID, QStringLiteral("Profil löschen?"),
                   editors::quoted(toQ(mode.name)) + QStringLiteral(" wird aus deinen Profilen entfernt."), [this, id] {
                     if (settingsState()) settingsState()->deleteMode(id);
                   });
    return;
  }
}

void ModesPageModel::refresh() {
  std::vector<KeyedListModel::Row> rows;
  if (settingsState()) {
    const MurvelSettings& settings = settingsState()->workspace().settings;
    int at = 0;
    for (const MurvelMode& mode : settingsState()->workspace().modes) {
      const QString id = toQ(mode.id);
      const bool pinned = modes::isPinned(settings, mode.id);
      const bool open = editingPromptIDs_.contains(id);
      // The first id is the row's key, the second the value of the modeId role. The divider at the
      // end is chosen by the row's position, counted from 0.
      rows.push_back({id,
                      {id, toQ(mode.name), modes::appsText(mode), pinned, modes::chipTitle(pinned),
                       modes::chipTooltip(pinned), toQ(mode.description), mode.isBuiltIn, open,
                       modes::editorShown(mode.isBuiltIn, open), modes::editorToggleText(open),
                       toQ(mode.instruction),
                       QStringLiteral("Profil ") + editors::quoted(toQ(mode.name)) + QStringLiteral(" löschen"),
                       editors::hasDividerAbove(at++)}});
    }
  }
  modes_.update(std::move(rows));
}

}  // namespace murvel
