// The system symbols the views name, drawn from the bundled SVG icon set.
#pragma once

#include <QQuickImageProvider>
#include <QString>

#include <optional>

namespace murvel {

// The icon file (without ".svg") that stands for a symbol name, or none.
std::optional<QString> iconForSymbol(const QString& symbolName);
// Every icon file the table uses (for the resource list and its test).
QStringList allSymbolIcons();

// Renders a symbol as an image in one colour; the icons are outlines, so the weight sets
// the stroke width. A name that is not in the table renders as a transparent image.
QImage renderSymbol(const QString& symbolName, const QColor& colour, int weight, const QSize& size,
                    const QString& iconRoot = QStringLiteral(":/murvel/resources/Icons"));

// "image://symbol/<name>?color=%23RRGGBB&weight=600", sized by the Image's sourceSize.
class SymbolImageProvider : public QQuickImageProvider {
public:
  SymbolImageProvider();
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace murvel
