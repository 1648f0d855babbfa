// The dictionary page: the add row (spoken → written), the list of entries and the
// confirmed delete. Entries change only through the state's commands.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ui/lists/settings_view_model.h"

#include "app/ui/lists/keyed_list_model.h"
#include "app/ui/lists/pending_deletion.h"

namespace murvel {

class DictionaryPageModel : public SettingsViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString spoken READ spoken WRITE setSpoken NOTIFY fieldsChanged)
  Q_PROPERTY(QString written READ written WRITE setWritten NOTIFY fieldsChanged)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY fieldsChanged)
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY entriesChanged)
  Q_PROPERTY(murvel::KeyedListModel* entries READ entries CONSTANT)
  Q_PROPERTY(murvel::PendingDeletion* deletion READ deletion CONSTANT)

public:
  explicit DictionaryPageModel(QObject* parent = nullptr);


  QString spoken() const { return spoken_; }
  void setSpoken(const QString& text);
  QString written() const { return written_; }
  void setWritten(const QString& text);
  // The spoken form plays no part: a term without one is a vocabulary entry.
  bool canAdd() const;
  bool isEmpty() const { return entries_.count() == 0; }
  KeyedListModel* entries() { return &entries_; }
  PendingDeletion* deletion() { return &deletion_; }

  // Hands both texts as typed to the state and empties the fields.
  Q_INVOKABLE void add();
  // Marks the entry for the confirmation dialog.
  Q_INVOKABLE void askDelete(const QString& id);

signals:
  void fieldsChanged();
  void entriesChanged();

protected:
  void settingsAttached(SettingsState& settings) override;

private:
  void refresh();

  QString spoken_;
  QString written_;
  KeyedListModel entries_;
  PendingDeletion deletion_;
};

}  // namespace murvel
