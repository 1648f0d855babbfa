// The rows of a meeting transcript for a ListView: each row's texts are made only when
// the view asks for it, so a meeting of thousands of segments costs only the rows in
// view.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QVariantMap>

#include <vector>

#include "core/workspace/meeting.h"

namespace murvel {

class TranscriptListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the files page makes its transcript")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  enum Role { clockRole = Qt::UserRole + 1, speakerRole, speakerIsMeRole, textRole };

  using QAbstractListModel::QAbstractListModel;

  // A list that differs from the shown one replaces it; the same list changes nothing.
  void show(const std::vector<TranscriptSegment>& segments);
  int count() const { return static_cast<int>(segments_.size()); }

  // One row as the page shows it: clock, speaker in capitals (empty: none), whether the
  // speaker is the user ("Ich") and the text.
  static QVariantMap row(const TranscriptSegment& segment);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

signals:
  void countChanged();

private:
  std::vector<TranscriptSegment> segments_;
};

}  // namespace murvel
