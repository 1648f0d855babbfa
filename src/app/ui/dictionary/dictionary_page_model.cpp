/*
 * Backs a page that lists, adds and deletes dictionary entries which belong to the settings state.
 * Adding and confirmed deleting go to that state as commands, and when it reports
 * workspaceChanged, refresh() rebuilds the rows from its workspace. Only the two typed texts and
 * the deletion awaiting confirmation are kept here. Without a settings state the list is empty and
 * no command is sent.
 */
#include "app/ui/dictionary/dictionary_page_model.h"

#include "app/ui/lists/editor_texts.h"

namespace murvel {

namespace {

QString toQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

DictionaryPageModel::DictionaryPageModel(QObject* parent)
    : SettingsViewModel(parent),
      entries_({"entryId", "spoken", "written", "hasSpoken", "deleteLabel", "dividerAbove"}) {}

void DictionaryPageModel::settingsAttached(SettingsState& settings) {
  connect(&settings, &SettingsState::workspaceChanged, this, &DictionaryPageModel::refresh);
  // The signal covers later changes only, so the entries already present are loaded here.
  refresh();
}

void DictionaryPageModel::setSpoken(const QString& text) {
  if (spoken_ == text) return;
  spoken_ = text;
  emit fieldsChanged();
}

void DictionaryPageModel::setWritten(const QString& text) {
  if (written_ == text) return;
  written_ = text;
  emit fieldsChanged();
}

bool DictionaryPageModel::canAdd() const { return editors::hasAddableText(written_); }

void DictionaryPageModel::add() {
  const QString spoken = spoken_;
  const QString written = written_;
  spoken_.clear();
  written_.clear();
  emit fieldsChanged();
  if (settingsState()) settingsState()->addDictionaryEntry(spoken.toStdString(), written.toStdString());
}

void DictionaryPageModel::askDelete(const QString& id) {
  if (!settingsState()) return;
  const auto uuid = Uuid::parse(id.toStdString());
  if (!uuid) return;
  for (const DictionaryEntry& entry : settingsState()->workspace().dictionary) {
    if (entry.id != *uuid) continue;
    // The callback runs after this loop is over, so it holds a copy of the id, not the entry, and
    // asks for the state again.
    const Uuid target = entry.id;
    deletion_.mark(id, QStringLiteral("Eintrag löschen?"),
                   editors::quoted(toQ(entry.written)) + QStringLiteral(" wird aus dem Wörterbuch entfernt."),
                   [this, target] {
                     if (settingsState()) settingsState()->deleteDictionaryEntry(target);
                   });
    return;
  }
}

void DictionaryPageModel::refresh() {
  std::vector<KeyedListModel::Row> rows;
  if (settingsState()) {
    int at = 0;
    for (const DictionaryEntry& entry : settingsState()->workspace().dictionary) {
      const QString id = toQ(entry.id.str());
      const QString written = toQ(entry.written);
      rows.push_back({id,
                      {id, toQ(entry.spoken), written, !entry.spoken.empty(),
                       editors::quoted(written) + QStringLiteral(" löschen"), editors::hasDividerAbove(at++)}});
    }
  }
  // Must be read before update(), because isEmpty() counts the rows: going from 0 to 1 entries
  // emits entriesChanged, going from 2 to 3 does not.
  const bool wasEmpty = isEmpty();
  entries_.update(std::move(rows));
  if (wasEmpty != isEmpty()) emit entriesChanged();
}

}  // namespace murvel
