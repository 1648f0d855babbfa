/*
 * Keeps the list of modes, the form for a new one and the pending delete for the MurvelAppState
 * given to setAppState(). Pinning, adding and deleting are commands to that state, and its
 * workspaceChanged signal brings the result back through refresh(), which rebuilds the rows. An
 * instruction is different: it is written straight into the mutable workspace, then saved and
 * announced. Which editors are open is known only here, so that change refreshes the rows
 * directly.
 */
#include "app/ui/modes/modes_view_model.h"

#include "app/state/murvel_app_state.h"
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
    // Each piece is trimmed before the test for emptiness, so " x , " leaves just "x" and an input
    // of blanks and commas gives an empty list.
    std::string id = text::trimmed(piece.toStdString());
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

// Both conditions matter: selectedModeID may still hold an id while autoRouteByApp is on, and then
// no chip may show as pinned.
bool isPinned(const MurvelSettings& settings, const std::string& modeID) {
  return !settings.autoRouteByApp && settings.selectedModeID == modeID;
}

// The names are joined in the order friendlyAppNames() gives them; an empty result marks the mode
// as the one for the remaining applications.
QString appsText(const MurvelMode& mode) {
  const auto names = mode.friendlyAppNames();
  if (names.empty()) return QStringLiteral("→ ALLE ÜBRIGEN APPS");
  QStringList parts;
  for (const auto& name : names) parts << toQ(name);
  return QStringLiteral("→ ") + parts.join(QStringLiteral(" · "));
}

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

// The role names are paired with the row values in refresh() by their order, so both lists must be
// edited together.
ModesViewModel::ModesViewModel(QObject* parent)
    : QObject(parent),
      modes_({"modeId", "name", "appsText", "pinned", "chipTitle", "chipTooltip", "description", "isBuiltIn",
              "editorOpen", "editorShown", "editorToggleText", "instruction", "deleteLabel", "dividerAbove"}) {}

void ModesViewModel::setAppState(MurvelAppState* state) {
  if (state_ == state) return;
  // The old state is cut off before the pointer changes; otherwise its workspaceChanged would go
  // on triggering refresh() for a state no longer shown.
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = state;
  if (state_) connect(state_, &MurvelAppState::workspaceChanged, this, &ModesViewModel::refresh);
  // The rows are rebuilt before appStateChanged goes out, so whoever reacts to it finds the new
  // state's modes. A null state empties the list.
  refresh();
  emit appStateChanged();
}

void ModesViewModel::setNewName(const QString& text) {
  // An unchanged text raises no signal, which ends the echo when a bound field writes back what it
  // was just given.
  if (newName_ == text) return;
  newName_ = text;
  emit formChanged();
}

void ModesViewModel::setNewInstruction(const QString& text) {
  if (newInstruction_ == text) return;
  newInstruction_ = text;
  emit formChanged();
}

void ModesViewModel::setNewBundleIDs(const QString& text) {
  if (newBundleIDs_ == text) return;
  newBundleIDs_ = text;
  emit formChanged();
}

void ModesViewModel::toggleNewMode() {
  showingNewMode_ = !showingNewMode_;
  emit formChanged();
}

void ModesViewModel::cancelNewMode() {
  if (!showingNewMode_) return;
  showingNewMode_ = false;
  emit formChanged();
}

void ModesViewModel::saveNewMode() {
  const std::string name = newName_.toStdString();
  const std::string instruction = newInstruction_.toStdString();
  // The identifiers are split while the field still holds its text; the lines below clear it, and
  // the state gets only these local copies.
  std::vector<std::string> ids = modes::splitBundleIDs(newBundleIDs_);
  newName_.clear();
  newInstruction_.clear();
  newBundleIDs_.clear();
  showingNewMode_ = false;
  emit formChanged();
  if (state_) state_->addCustomMode(name, instruction, std::move(ids));
}

void ModesViewModel::togglePin(const QString& modeID) {
  if (!state_) return;
  const std::string id = modeID.toStdString();
  // The pinned mode is released with nullopt, while another one takes over the pin without a
  // release in between.
  if (modes::isPinned(state_->workspace().settings, id))
    state_->selectManualMode(std::nullopt);
  else
    state_->selectManualMode(id);
}

void ModesViewModel::toggleEditor(const QString& modeID) {
  // When remove() finds nothing to take out, the editor was closed and the id goes in. Several
  // editors can be open at once.
  if (!editingPromptIDs_.remove(modeID)) editingPromptIDs_.insert(modeID);
  refresh();
}

void ModesViewModel::setInstruction(const QString& modeID, const QString& instruction) {
  if (!state_) return;
  const std::string id = modeID.toStdString();
  const std::string value = instruction.toStdString();
  for (MurvelMode& mode : state_->mutableWorkspace().modes) {
    if (mode.id != id) continue;
    // Typing may deliver the same text again; leaving here avoids a needless write to storage and
    // a needless notification.
    if (mode.instruction == value) return;
    mode.instruction = value;
    // The change is saved before it is announced, and the loop ends at the first mode with this
    // id.
    state_->saveWorkspace();
    state_->workspaceEdited();
    return;
  }
}

void ModesViewModel::askDelete(const QString& modeID) {
  if (!state_) return;
  const std::string id = modeID.toStdString();
  for (const MurvelMode& mode : state_->workspace().modes) {
    // A built-in mode never reaches the question, whatever id the view sends.
    if (mode.id != id || mode.isBuiltIn) continue;
    // The text uses the name as it is now, but the callback keeps only the id, by value: the
    // reference to the mode may no longer hold when the delete is confirmed.
    deletion_.mark(modeID, QStringLiteral("Profil löschen?"),
                   editors::quoted(toQ(mode.name)) + QStringLiteral(" wird aus deinen Profilen entfernt."),
                   [this, id] {
                     if (state_) state_->deleteMode(id);
                   });
    return;
  }
}

void ModesViewModel::refresh() {
  // The list starts empty and is handed over even without a state, which clears rows left from an
  // earlier one.
  std::vector<KeyedListModel::Row> rows;
  if (state_) {
    const MurvelSettings& settings = state_->workspace().settings;
    int at = 0;
    for (const MurvelMode& mode : state_->workspace().modes) {
      const QString id = toQ(mode.id);
      const bool pinned = modes::isPinned(settings, mode.id);
      const bool open = editingPromptIDs_.contains(id);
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
