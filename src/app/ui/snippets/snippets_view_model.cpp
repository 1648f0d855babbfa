/*
 * Offers the snippet form, list and confirmed delete on top of a MurvelAppState that can be
 * swapped or removed at run time. setAppState() moves the signal connection and refills the rows;
 * from then on workspaceChanged drives refresh(), which copies the workspace into the list. Adding
 * and deleting are handed to the state as commands, while setEnabled() edits the snippet in the
 * workspace itself and then saves. Without a state the list is empty and the actions change no
 * snippet.
 */
#include "app/ui/snippets/snippets_view_model.h"

#include "app/state/murvel_app_state.h"
#include "app/ui/lists/editor_texts.h"

namespace murvel {

namespace {

QString toQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

SnippetsViewModel::SnippetsViewModel(QObject* parent)
    : QObject(parent),
      snippets_({"snippetId", "trigger", "triggerLine", "expansion", "isEnabled", "deleteLabel", "dividerAbove"}) {}

void SnippetsViewModel::setAppState(MurvelAppState* state) {
  if (state_ == state) return;
  // Cuts every connection from the old state to this object. Otherwise the old state would go on
  // triggering refresh(), and setting it again later would connect it twice.
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = state;
  if (state_) connect(state_, &MurvelAppState::workspaceChanged, this, &SnippetsViewModel::refresh);
  // Also runs for a null state, where it empties the list. It comes before appStateChanged, so
  // listeners already find the new rows.
  refresh();
  emit appStateChanged();
}

void SnippetsViewModel::setTrigger(const QString& text) {
  if (trigger_ == text) return;
  trigger_ = text;
  emit fieldsChanged();
}

void SnippetsViewModel::setExpansion(const QString& text) {
  if (expansion_ == text) return;
  expansion_ = text;
  emit fieldsChanged();
}

bool SnippetsViewModel::canAdd() const {
  return editors::hasAddableText(trigger_) && editors::hasAddableText(expansion_);
}

void SnippetsViewModel::add() {
  // Copies are taken first because the fields are emptied, and their change announced, before the
  // state gets the texts.
  const QString trigger = trigger_;
  const QString expansion = expansion_;
  trigger_.clear();
  expansion_.clear();
  emit fieldsChanged();
  if (state_) state_->addSnippet(trigger.toStdString(), expansion.toStdString());
}

void SnippetsViewModel::setEnabled(const QString& id, bool enabled) {
  if (!state_) return;
  const auto uuid = Uuid::parse(id.toStdString());
  if (!uuid) return;
  // The loop variable is a non-const reference, so the write below lands in the workspace and not
  // in a copy.
  for (VoiceSnippet& snippet : state_->mutableWorkspace().snippets) {
    if (snippet.id != *uuid) continue;
    // An unchanged value returns before saving, so setting a switch to what it already shows costs
    // no write and no notice.
    if (snippet.isEnabled == enabled) return;
    snippet.isEnabled = enabled;
    // Saving follows the assignment so that the new value is included, and the edit is announced
    // last.
    state_->saveWorkspace();
    state_->workspaceEdited();
    return;
  }
}

void SnippetsViewModel::askDelete(const QString& id) {
  if (!state_) return;
  const auto uuid = Uuid::parse(id.toStdString());
  if (!uuid) return;
  for (const VoiceSnippet& snippet : state_->workspace().snippets) {
    if (snippet.id != *uuid) continue;
    // Kept by value for the callback, which runs after the loop's reference is gone and checks
    // state_ again because it may have been cleared by then.
    const Uuid target = snippet.id;
    deletion_.mark(id, QStringLiteral("Textbaustein löschen?"),
                   editors::quoted(toQ(snippet.trigger)) + QStringLiteral(" wird aus deinen Textbausteinen entfernt."),
                   [this, target] {
                     if (state_) state_->deleteSnippet(target);
                   });
    return;
  }
}

void SnippetsViewModel::refresh() {
  std::vector<KeyedListModel::Row> rows;
  if (state_) {
    // Counts rows from 0 and is passed on before it is raised, so the first snippet asks for its
    // divider with 0, the second with 1.
    int at = 0;
    for (const VoiceSnippet& snippet : state_->workspace().snippets) {
      const QString id = toQ(snippet.id.str());
      const QString trigger = toQ(snippet.trigger);
      rows.push_back({id,
                      {id, trigger, editors::quoted(trigger), toQ(snippet.expansion), snippet.isEnabled,
                       QStringLiteral("Textbaustein ") + editors::quoted(trigger) + QStringLiteral(" löschen"),
                       editors::hasDividerAbove(at++)}});
    }
  }
  // Taken before update() changes the count isEmpty() reads; snippetsChanged is emitted only when
  // the list becomes empty or stops being so.
  const bool wasEmpty = isEmpty();
  snippets_.update(std::move(rows));
  if (wasEmpty != isEmpty()) emit snippetsChanged();
}

}  // namespace murvel
