// Extra space between the lines of a TextEdit, which has no line height of its own:
// `TextLineSpacing { document: edit.textDocument; spacing: 4.5 }` inside the edit. Every
// block of the document gets it, also after the text is set anew.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>

class QTextDocument;

namespace murvel {

class TextLineSpacing : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY changed)
  Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY changed)

public:
  using QObject::QObject;

  QQuickTextDocument* document() const { return document_; }
  void setDocument(QQuickTextDocument* document);
  qreal spacing() const { return spacing_; }
  void setSpacing(qreal spacing);

signals:
  void changed();

private:
  void apply();

  QPointer<QQuickTextDocument> document_;
  QPointer<QTextDocument> text_;
  qreal spacing_ = 0;
  bool applying_ = false;
};

}  // namespace murvel
