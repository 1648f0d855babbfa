/*
 * Decides whether a text is addable by trimming it, and wraps texts in German quotation marks.
 */
#include "app/ui/lists/editor_texts.h"

#include "base/text.h"

namespace murvel::editors {

bool hasAddableText(const QString& text) { return !text::trimmedWhiteSpace(text.toStdString()).empty(); }

QString quoted(const QString& text) { return QStringLiteral("„") + text + QStringLiteral("“"); }

}  // namespace murvel::editors
