// The snippets page: the add form (key word and text), the list with a switch per
// snippet and the confirmed delete. Adds and deletes go through the state's commands; the
// switch writes the snippet in place and saves at once, without a sync.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ui/lists/settings_view_model.h"

#include "app/ui/lists/keyed_list_model.h"
#include "app/ui/lists/pending_deletion.h"

namespace murvel {

class SnippetsPageModel : public SettingsViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString trigger READ trigger WRITE setTrigger NOTIFY fieldsChanged)
  Q_PROPERTY(QString expansion READ expansion WRITE setExpansion NOTIFY fieldsChanged)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY fieldsChanged)
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY snippetsChanged)
  Q_PROPERTY(murvel::KeyedListModel* snippets READ snippets CONSTANT)
  Q_PROPERTY(murvel::PendingDeletion* deletion READ deletion CONSTANT)

public:
  explicit SnippetsPageModel(QObject* parent = nullptr);


  QString trigger() const { return trigger_; }
  void setTrigger(const QString& text);
  QString expansion() const { return expansion_; }
  void setExpansion(const QString& text);
  bool canAdd() const;
  bool isEmpty() const { return snippets_.count() == 0; }
  KeyedListModel* snippets() { return &snippets_; }
  PendingDeletion* deletion() { return &deletion_; }

  // Hands both texts as typed to the state and empties the fields.
  Q_INVOKABLE void add();
  // The switch of one snippet; saves only when the value changes.
  Q_INVOKABLE void setEnabled(const QString& id, bool enabled);
  Q_INVOKABLE void askDelete(const QString& id);

signals:
  void fieldsChanged();
  void snippetsChanged();

protected:
  void settingsAttached(SettingsState& settings) override;

private:
  void refresh();

  QString trigger_;
  QString expansion_;
  KeyedListModel snippets_;
  PendingDeletion deletion_;
};

}  // namespace murvel
