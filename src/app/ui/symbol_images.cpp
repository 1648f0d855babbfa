/*
 * Turns a symbol name, a colour and a weight into an image. The image provider splits the
 * request's id into these parts and calls renderSymbol, which finds the icon in a fixed table,
 * edits the SVG's text for colour and stroke, and then rasterises it. An unknown name, an
 * unreadable file or an invalid SVG ends in a transparent image rather than an error.
 */
#include "app/ui/symbol_images.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace murvel {

namespace {

struct SymbolIcon {
  const char* symbol;
  const char* icon;
};

// Symbol name -> icon. The icon set has outlines only: the ".fill" symbols map to the
// outline of the same shape.
constexpr SymbolIcon kSymbols[] = {
    {"arrow.down.doc", "file-down"},
    {"arrow.right", "arrow-right"},
    {"bubble.left.and.text.bubble.right", "messages-square"},
    {"checkmark", "check"},
    {"chevron.down", "chevron-down"},
    {"chevron.left.forwardslash.chevron.right", "code-xml"},
    {"chevron.right", "chevron-right"},
    {"circle", "circle"},
    {"clock", "clock"},
    {"doc.on.doc", "copy"},
    {"doc.text", "file-text"},
    {"eject", "eject"},
    {"envelope", "mail"},
    {"exclamationmark.triangle", "triangle-alert"},
    {"gearshape", "settings"},
    {"list.bullet.rectangle", "square-list"},
    {"magnifyingglass", "search"},
    {"record.circle", "circle-dot"},
    {"sparkles", "sparkles"},
    {"square.stack", "square-stack"},
    {"text.book.closed", "book-text"},
    {"text.quote", "text-quote"},
    {"trash", "trash-2"},
    {"wand.and.stars", "wand-sparkles"},
    {"waveform", "audio-waveform"},
    {"waveform.circle.fill", "circle-dot"},
    {"xmark", "x"},
    {"xmark.circle.fill", "circle-x"},
};

// Weights as stroke widths on the icons' 24-unit grid.
double strokeWidthFor(int weight) {
  // The highest threshold comes first, as the first match returns: 650 gives 2.3, 400 gives 1.9.
  if (weight >= 700) return 2.6;
  if (weight >= 600) return 2.3;
  if (weight >= 500) return 2.1;
  return 1.9;
}

}  // namespace

// The match is exact and case-sensitive.
std::optional<QString> iconForSymbol(const QString& symbolName) {
  for (const auto& s : kSymbols)
    if (symbolName == QLatin1String(s.symbol)) return QString::fromLatin1(s.icon);
  return std::nullopt;
}

QStringList allSymbolIcons() {
  QStringList icons;
  // Two symbols may share an icon: "record.circle" and "waveform.circle.fill" both use
  // "circle-dot", which is listed once.
  for (const auto& s : kSymbols)
    if (!icons.contains(QLatin1String(s.icon))) icons << QString::fromLatin1(s.icon);
  return icons;
}

QImage renderSymbol(const QString& symbolName, const QColor& colour, int weight, const QSize& size,
                    const QString& iconRoot) {
  // An invalid size or one with a zero side, such as 32 x 0, falls back to 24 x 24.
  QImage image(size.isValid() && !size.isEmpty() ? size : QSize(24, 24), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and the early returns below hand this image out as it is.
  image.fill(Qt::transparent);
  const auto icon = iconForSymbol(symbolName);
  if (!icon) return image;
  QFile file(iconRoot + QLatin1Char('/') + *icon + QStringLiteral(".svg"));
  if (!file.open(QIODevice::ReadOnly)) return image;
  QString svg = QString::fromUtf8(file.readAll());
  // HexRgb drops the alpha, which the painter's opacity puts back below: #80FF0000 is written as
  // #ff0000 and drawn at about half opacity.
  svg.replace(QStringLiteral("currentColor"), colour.name(QColor::HexRgb));
  // Matches this exact spelling only; a stroke width written differently in an icon keeps its own
  // value.
  svg.replace(QStringLiteral("stroke-width=\"2\""),
              QStringLiteral("stroke-width=\"%1\"").arg(strokeWidthFor(weight)));
  QSvgRenderer renderer(svg.toUtf8());
  if (!renderer.isValid()) return image;
  QPainter painter(&image);
  painter.setOpacity(colour.alphaF());
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
  return image;
}

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

// For "clock?color=%23FF0000&weight=600" the name is "clock" and the rest is the query. Uses no
// member state, which matters because Qt Quick may call it from an image loading thread.
QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const qsizetype q = id.indexOf(QLatin1Char('?'));
  const QString name = q < 0 ? id : id.left(q);
  const QUrlQuery query(q < 0 ? QString() : id.mid(q + 1));
  // FullyDecoded turns %23 into the "#" that QColor expects before hex digits.
  QColor colour(query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
  if (!colour.isValid()) colour = Qt::black;
  bool ok = false;
  int weight = query.queryItemValue(QStringLiteral("weight")).toInt(&ok);
  if (!ok) weight = 400;
  QImage image = renderSymbol(name, colour, weight, requestedSize);
  // Reports the size really drawn, which is 24 x 24 when the requested one was unusable.
  if (size) *size = image.size();
  return image;
}

}  // namespace murvel
