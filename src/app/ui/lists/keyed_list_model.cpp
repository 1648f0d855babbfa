/*
 * Serves keyed rows to Qt views and turns a complete new list into row removals, insertions and
 * value changes. The update matches keys from both ends, compares the kept rows, replaces the
 * stretch between them and writes the changed values last. The role list fixes the numbering that
 * lookups and maps share: the key comes first, and value i belongs to role name i + 1.
 */
#include "app/ui/lists/keyed_list_model.h"

#include <algorithm>

namespace murvel {

KeyedListModel::KeyedListModel(QList<QByteArray> roleNames, QObject* parent)
    : QAbstractListModel(parent), roleNames_(std::move(roleNames)) {
  // A "key" passed by the caller is dropped first, so the name occurs once and the values still
  // line up with the other names.
  roleNames_.removeAll(QByteArrayLiteral("key"));
  roleNames_.prepend(QByteArrayLiteral("key"));
}

int KeyedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  // Qt::UserRole + 2 gives column 2 and reads values[1]. Built-in roles such as DisplayRole give a
  // negative column and so an empty value.
  const int column = role - Qt::UserRole;
  const Row& row = rows_[static_cast<size_t>(index.row())];
  if (column == 0) return row.key;
  if (column < 1 || column > row.values.size()) return {};
  return row.values[column - 1];
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roleNames_.size(); ++i) names.insert(Qt::UserRole + i, roleNames_[i]);
  return names;
}

int KeyedListModel::role(const QByteArray& name) const {
  const qsizetype at = roleNames_.indexOf(name);
  return at < 0 ? -1 : Qt::UserRole + static_cast<int>(at);
}

int KeyedListModel::indexOfKey(const QString& key) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].key == key) return static_cast<int>(i);
  return -1;
}

void KeyedListModel::update(std::vector<Row> next) {
  const size_t oldCount = rows_.size();
  const size_t newCount = next.size();
  size_t prefix = 0;
  while (prefix < oldCount && prefix < newCount && rows_[prefix].key == next[prefix].key) ++prefix;
  size_t suffix = 0;
  // The suffix must not overlap the prefix. Going from keys A to A, A, the single old row would
  // otherwise count twice and the unsigned removed count would wrap around.
  while (suffix < oldCount - prefix && suffix < newCount - prefix &&
         rows_[oldCount - 1 - suffix].key == next[newCount - 1 - suffix].key)
    ++suffix;

  // Kept rows whose values changed, by their position in the new list.
  std::vector<std::pair<size_t, QList<int>>> changed;
  // Has to run before the rows move, because it reads old rows by their old positions. A value
  // present on one side only is compared with an invalid QVariant.
  auto compare = [&](size_t oldAt, size_t newAt) {
    const Row& before = rows_[oldAt];
    const Row& after = next[newAt];
    if (before.values == after.values) return;
    QList<int> roles;
    const qsizetype n = std::max(before.values.size(), after.values.size());
    for (qsizetype i = 0; i < n; ++i) {
      const QVariant a = i < before.values.size() ? before.values[i] : QVariant();
      const QVariant b = i < after.values.size() ? after.values[i] : QVariant();
      if (a != b) roles.append(Qt::UserRole + 1 + static_cast<int>(i));
    }
    changed.emplace_back(newAt, roles);
  };
  for (size_t i = 0; i < prefix; ++i) compare(i, i);
  for (size_t i = 0; i < suffix; ++i) compare(oldCount - 1 - i, newCount - 1 - i);

  // Old A B C D and new A X D give prefix 1 and suffix 1, so two rows go and one comes in at
  // position 1.
  const size_t removed = oldCount - prefix - suffix;
  const size_t inserted = newCount - prefix - suffix;
  if (removed > 0) {
    beginRemoveRows({}, static_cast<int>(prefix), static_cast<int>(prefix + removed - 1));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
                rows_.begin() + static_cast<std::ptrdiff_t>(prefix + removed));
    endRemoveRows();
  }
  if (inserted > 0) {
    beginInsertRows({}, static_cast<int>(prefix), static_cast<int>(prefix + inserted - 1));
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
                 std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(prefix)),
                 std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(prefix + inserted)));
    endInsertRows();
  }
  // The positions refer to the new list, so this waits until the removal and insertion are done.
  // The insertion moved only middle rows out of next, so these kept rows are still intact there.
  for (auto& [at, roles] : changed) {
    rows_[at] = std::move(next[at]);
    const QModelIndex index = this->index(static_cast<int>(at));
    emit dataChanged(index, index, roles);
  }
  if (oldCount != newCount) emit countChanged();
}

QVariantMap KeyedListModel::get(int row) const {
  QVariantMap map;
  if (row < 0 || row >= count()) return map;
  const Row& r = rows_[static_cast<size_t>(row)];
  map.insert(QStringLiteral("key"), r.key);
  // Values beyond the last role name have no map key and are left out.
  for (qsizetype i = 0; i < r.values.size() && i + 1 < roleNames_.size(); ++i)
    map.insert(QString::fromUtf8(roleNames_[i + 1]), r.values[i]);
  return map;
}

}  // namespace murvel
