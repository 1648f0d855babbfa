#include "app/ui/files/text_line_spacing.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace murvel {

void TextLineSpacing::setDocument(QQuickTextDocument* document) {
  if (document == document_) return;
  if (text_) disconnect(text_, nullptr, this, nullptr);
  document_ = document;
  text_ = document ? document->textDocument() : nullptr;
  if (text_) connect(text_, &QTextDocument::contentsChanged, this, &TextLineSpacing::apply);
  apply();
  emit changed();
}

void TextLineSpacing::setSpacing(qreal spacing) {
  if (qFuzzyCompare(spacing, spacing_)) return;
  spacing_ = spacing;
  apply();
  emit changed();
}

void TextLineSpacing::apply() {
  // Setting the format changes the contents once more: that call finds it in place.
  if (!text_ || applying_) return;
  bool inPlace = true;
  for (QTextBlock b = text_->begin(); b.isValid() && inPlace; b = b.next()) {
    const QTextBlockFormat f = b.blockFormat();
    inPlace = f.lineHeightType() == QTextBlockFormat::LineDistanceHeight && qFuzzyCompare(f.lineHeight(), spacing_);
  }
  if (inPlace) return;
  applying_ = true;
  QTextCursor cursor(text_);
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setLineHeight(spacing_, QTextBlockFormat::LineDistanceHeight);
  cursor.mergeBlockFormat(format);
  applying_ = false;
}

}  // namespace murvel
