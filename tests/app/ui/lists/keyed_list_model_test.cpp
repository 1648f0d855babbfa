// The pages' list model: a new list keeps the rows that stayed and reports only what
// changed, never a reset.
#include <gtest/gtest.h>

#include "app/ui/lists/keyed_list_model.h"
#include "app/ui/ui_test_support.h"

namespace murvel {
namespace {

// Records the change signals of a KeyedListModel as short strings and compares them with the
// events expected for each update. UpdatesByKey feeds one model a chain of row lists in which each
// step starts from the rows the last one left, so the steps can't be reordered. A second test
// covers role numbers and lookups by key.
struct Events {
  explicit Events(KeyedListModel& m) {
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, &context,
                     [this](const QModelIndex&, int a, int b) { log.push_back("+" + range(a, b)); });
    QObject::connect(&m, &QAbstractItemModel::rowsRemoved, &context,
                     [this](const QModelIndex&, int a, int b) { log.push_back("-" + range(a, b)); });
    QObject::connect(&m, &QAbstractItemModel::dataChanged, &context,
                     [this, &m](const QModelIndex& a, const QModelIndex&, const QList<int>& roles) {
                       // Roles are logged by name, so a new text in row 1 gives "~1text". Only the
                       // first row of the changed range is recorded.
                       std::string names;
                       for (int r : roles) names += m.roleNames().value(r).toStdString();
                       log.push_back("~" + std::to_string(a.row()) + names);
                     });
    QObject::connect(&m, &QAbstractItemModel::modelReset, &context, [this] { log.push_back("reset"); });
  }
  static std::string range(int a, int b) { return std::to_string(a) + ".." + std::to_string(b); }
  // As the receiver of the connections, it makes Qt drop them when it is destroyed along with the
  // log.
  QObject context;
  std::vector<std::string> log;
};

std::vector<KeyedListModel::Row> rows(std::initializer_list<std::pair<const char*, const char*>> items) {
  std::vector<KeyedListModel::Row> out;
  for (auto [key, text] : items) out.push_back({QString::fromUtf8(key), {QString::fromUtf8(text)}});
  return out;
}

TEST(KeyedListModel, UpdatesByKey) {
  KeyedListModel m({"text"});
  Events e(m);
  m.update(rows({{"a", "A"}, {"b", "B"}, {"c", "C"}}));
  EXPECT_EQ(e.log, std::vector<std::string>{"+0..2"});
  EXPECT_EQ(m.get(1)["text"].toString(), QStringLiteral("B"));
  EXPECT_EQ(m.get(1)["key"].toString(), QStringLiteral("b"));
  // Row 3 is one past the end and gives an empty map.
  EXPECT_TRUE(m.get(3).isEmpty());

  // Row numbers are those at the moment of each signal. In the fifth step "a" leaves row 1, "x"
  // and "y" enter at 1 and 2, and the changed "c" is then reported at row 3.
  const struct {
    std::vector<KeyedListModel::Row> next;
    std::vector<std::string> events;
  } steps[] = {
      {rows({{"a", "A"}, {"b", "B"}, {"c", "C"}}), {}},
      {rows({{"n", "N"}, {"a", "A"}, {"b", "B"}, {"c", "C"}}), {"+0..0"}},
      {rows({{"n", "N"}, {"a", "A"}, {"c", "C"}}), {"-2..2"}},
      {rows({{"n", "N"}, {"a", "A2"}, {"c", "C"}}), {"~1text"}},
      {rows({{"n", "N2"}, {"x", "X"}, {"y", "Y"}, {"c", "C2"}}), {"-1..1", "+1..2", "~0text", "~3text"}},
      {rows({}), {"-0..3"}},
  };
  for (const auto& s : steps) {
    e.log.clear();
    m.update(s.next);
    EXPECT_EQ(e.log, s.events);
    EXPECT_EQ(m.rows(), s.next);
  }
}

TEST(KeyedListModel, RolesAndLookup) {
  KeyedListModel m({"one", "two"});
  m.update({{QStringLiteral("k"), {1, QStringLiteral("zwei")}}});
  EXPECT_EQ(m.role("key"), Qt::UserRole);
  // Roles count up from the key: key is Qt::UserRole, "one" is + 1 and "two" is + 2, so + 3 below
  // has no value.
  EXPECT_EQ(m.role("two"), Qt::UserRole + 2);
  EXPECT_EQ(m.role("none"), -1);
  EXPECT_EQ(m.data(m.index(0), Qt::UserRole + 2).toString(), QStringLiteral("zwei"));
  EXPECT_FALSE(m.data(m.index(0), Qt::UserRole + 3).isValid());
  EXPECT_EQ(m.indexOfKey(QStringLiteral("k")), 0);
  EXPECT_EQ(m.indexOfKey(QStringLiteral("x")), -1);
}

}  // namespace
}  // namespace murvel
