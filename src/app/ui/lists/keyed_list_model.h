// A list model of rows that each carry a key (the record's id) and one value per role.
// The pages hand it the complete new list after every change of the state; it keeps the
// rows that stayed, removes and inserts only the stretch in between and reports changed
// values of kept rows, so that views keep their delegates, scroll position and focus.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace murvel {

class KeyedListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  struct Row {
    QString key;
    QList<QVariant> values;  // one per role, in the order of the role names
    bool operator==(const Row&) const = default;
  };

  // Role names as the delegates read them ("key" is always the first role).
  explicit KeyedListModel(QList<QByteArray> roleNames, QObject* parent = nullptr);

  int count() const { return static_cast<int>(rows_.size()); }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The role number of a name, for building rows; -1 when there is none.
  int role(const QByteArray& name) const;
  const std::vector<Row>& rows() const { return rows_; }
  int indexOfKey(const QString& key) const;

  // Replaces the rows. Keys of one list should be unique.
  void update(std::vector<Row> rows);

  // The row as a map from role name to value; an empty map outside the list.
  Q_INVOKABLE QVariantMap get(int row) const;

signals:
  void countChanged();

private:
  QList<QByteArray> roleNames_;
  std::vector<Row> rows_;
};

}  // namespace murvel
