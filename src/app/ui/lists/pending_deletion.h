// The confirmation of a delete on the editor pages: the trash button only marks the item,
// the dialog then names it and either runs the page's delete or drops the mark.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace murvel {

class PendingDeletion : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString key READ key NOTIFY changed)

public:
  using QObject::QObject;

  bool active() const { return !key_.isEmpty(); }
  QString title() const { return title_; }
  QString message() const { return message_; }
  QString key() const { return key_; }  // the marked item's id; empty when none

  // Marks an item; a second mark replaces the first.
  void mark(QString key, QString title, QString message, std::function<void()> onConfirm);

  // "Löschen": runs the delete, then drops the mark.
  Q_INVOKABLE void confirm();
  // "Abbrechen" and every other way of closing the dialog.
  Q_INVOKABLE void cancel();

signals:
  void changed();

private:
  QString key_;
  QString title_;
  QString message_;
  std::function<void()> onConfirm_;
};

}  // namespace murvel
