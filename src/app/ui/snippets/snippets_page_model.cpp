/*
 * Backs the snippets page with two text fields, a keyed list of rows and a pending deletion, all
 * working on the attached SettingsState. The list is only a picture of the workspace: add, switch
 * and delete call the state and leave the rows alone, and workspaceChanged leads to refresh(),
 * which builds all rows anew. Actions that take an id parse it first and do nothing when it is
 * malformed or no state is attached.
 */
#include "app/ui/snippets/snippets_page_model.h"

#include "app/ui/lists/editor_texts.h"

namespace murvel {

namespace {

QString toQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// These seven names stand in the same order as the seven values refresh() puts in each row; change
// both together.
SnippetsPageModel::SnippetsPageModel(QObject* parent)
    : SettingsViewModel(parent),
      snippets_({"snippetId", "trigger", "triggerLine", "expansion", "isEnabled", "deleteLabel", "dividerAbove"}) {}

void SnippetsPageModel::settingsAttached(SettingsState& settings) {
  connect(&settings, &SettingsState::workspaceChanged, this, &SnippetsPageModel::refresh);
  // The signal reports later changes only, so the first fill has to be asked for here.
  refresh();
}

void SnippetsPageModel::setTrigger(const QString& text) {
  // Setting the same text emits nothing, which keeps a two-way bound text field from echoing its
  // own change.
  if (trigger_ == text) return;
  trigger_ = text;
  emit fieldsChanged();
}

void SnippetsPageModel::setExpansion(const QString& text) {
  if (expansion_ == text) return;
  expansion_ = text;
  emit fieldsChanged();
}

bool SnippetsPageModel::canAdd() const {
  return editors::hasAddableText(trigger_) && editors::hasAddableText(expansion_);
}

void SnippetsPageModel::add() {
  // Both texts are copied before the fields are cleared, since the state is called last, when the
  // fields are already empty.
  const QString trigger = trigger_;
  const QString expansion = expansion_;
  trigger_.clear();
  expansion_.clear();
  emit fieldsChanged();
  if (settingsState()) settingsState()->addSnippet(trigger.toStdString(), expansion.toStdString());
}

void SnippetsPageModel::setEnabled(const QString& id, bool enabled) {
  if (!settingsState()) return;
  const auto uuid = Uuid::parse(id.toStdString());
  if (!uuid) return;
  settingsState()->setSnippetEnabled(*uuid, enabled);
}

void SnippetsPageModel::askDelete(const QString& id) {
  if (!settingsState()) return;
  const auto uuid = Uuid::parse(id.toStdString());
  if (!uuid) return;
  for (const VoiceSnippet& snippet : settingsState()->workspace().snippets) {
    if (snippet.id != *uuid) continue;
    // The callback runs after this loop is over, so it holds the id by value instead of a
    // reference into the workspace, and asks for the state again.
    const Uuid target = snippet.id;
    deletion_.mark(id, QStringLiteral("Textbaustein löschen?"),
                   editors::quoted(toQ(snippet.trigger)) + QStringLiteral(" wird aus deinen Textbausteinen entfernt."),
                   [this, target] {
                     if (settingsState()) settingsState()->deleteSnippet(target);
                   });
    return;
  }
}

void SnippetsPageModel::refresh() {
  std::vector<KeyedListModel::Row> rows;
  if (settingsState()) {
    int at = 0;
    for (const VoiceSnippet& snippet : settingsState()->workspace().snippets) {
      const QString id = toQ(snippet.id.str());
      const QString trigger = toQ(snippet.trigger);
      rows.push_back({id,
                      {id, trigger, editors::quoted(trigger), toQ(snippet.expansion), snippet.isEnabled,
                       QStringLiteral("Textbaustein ") + editors::quoted(trigger) + QStringLiteral(" löschen"),
                       editors::hasDividerAbove(at++)}});
    }
  }
  // isEmpty() reads the list's count, so the old answer must be taken before update(). Going from
  // 0 to 2 rows emits snippetsChanged; going from 2 to 3 does not.
  const bool wasEmpty = isEmpty();
  snippets_.update(std::move(rows));
  if (wasEmpty != isEmpty()) emit snippetsChanged();
}

}  // namespace murvel
