/*
 * Offers the dictionary entries of an application state as list rows, together with two input
 * texts and a deletion that waits for confirmation. The state is set from outside and can be
 * exchanged or removed at run time. Commands go to the current state, and its workspaceChanged
 * signal brings refresh() to rebuild the rows.
 */
#include "app/ui/dictionary/dictionary_view_model.h"

#include "app/state/murvel_app_state.h"
#include "app/ui/lists/editor_texts.h"

namespace murvel {

namespace {

QString toQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

DictionaryViewModel::DictionaryViewModel(QObject* parent)
    : QObject(parent), entries_({"entryId", "spoken", "written", "hasSpoken", "deleteLabel", "dividerAbove"}) {}

void DictionaryViewModel::setAppState(MurvelAppState* state) {
  if (state_ == state) return;
  // Without this, a replaced state would go on triggering refresh() here.
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = state;
  if (state_) connect(state_, &MurvelAppState::workspaceChanged, this, &DictionaryViewModel::refresh);
  // Runs for a null state too, which empties the list.
  refresh();
  emit appStateChanged();
}

void DictionaryViewModel::setSpoken(const QString& text) {
  if (spoken_ == text) return;
  spoken_ = text;
  emit fieldsChanged();
}

void DictionaryViewModel::setWritten(const QString& text) {
  if (written_ == text) return;
  written_ = text;
  emit fieldsChanged();
}

bool DictionaryViewModel::canAdd() const { return editors::hasAddableText(written_); }

void DictionaryViewModel::add() {
  // The texts are copied first, since the fields are cleared and announced as empty before the
  // state receives them.
  const QString spoken = spoken_;
  const QString written = written_;
  spoken_.clear();
  written_.clear();
  emit fieldsChanged();
  if (state_) state_->addDictionaryEntry(spoken.toStdString(), written.toStdString());
}

void DictionaryViewModel::askDelete(const QString& id) {
  if (!state_) return;
  // A text that is no valid id, or an id without an entry, marks nothing.
  const auto uuid = Uuid::parse(id.toStdString());
  if (!uuid) return;
  for (const DictionaryEntry& entry : state_->workspace().dictionary) {
    if (entry.id != *uuid) continue;
    const Uuid target = entry.id;
    deletion_.mark(id, QStringLiteral("Eintrag löschen?"),
                   editors::quoted(toQ(entry.written)) + QStringLiteral(" wird aus dem Wörterbuch entfernt."),
                   [this, target] {
                     if (state_) state_->deleteDictionaryEntry(target);
                   });
    return;
  }
}

void DictionaryViewModel::refresh() {
  std::vector<KeyedListModel::Row> rows;
  if (state_) {
    int at = 0;
    for (const DictionaryEntry& entry : state_->workspace().dictionary) {
      const QString id = toQ(entry.id.str());
      const QString written = toQ(entry.written);
      // The id serves as the row's key and again as its first value; the values must keep the
      // order of the role names given in the constructor.
      rows.push_back({id,
                      {id, toQ(entry.spoken), written, !entry.spoken.empty(),
                       editors::quoted(written) + QStringLiteral(" löschen"), editors::hasDividerAbove(at++)}});
    }
  }
  const bool wasEmpty = isEmpty();
  entries_.update(std::move(rows));
  if (wasEmpty != isEmpty()) emit entriesChanged();
}

}  // namespace murvel
