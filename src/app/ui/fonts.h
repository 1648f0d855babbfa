// The application's own fonts: registration of the bundled files and the faces the
// views name, mapped to family and weight.
#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace murvel {

struct FontFace {
  QString family;
  int weight;  // QFont::Weight
};

// "BricolageGrotesque-96ptExtraBold_Bold" and the other four names the views use; any
// other name is no bundled face (the view gets the system font).
std::optional<FontFace> bundledFace(const QString& faceName);

// Registers, for this process only, the bundled font files: for "BricolageGrotesque" and
// then "JetBrainsMono", every "<name>*.ttf" in `<root>/Fonts`, or, when that folder has
// none, at the top of `root`. Returns the files registered; a missing or unreadable file
// is skipped (views then get the platform's fallback font).
QStringList registerBundledFonts(const QString& root = QStringLiteral(":/murvel/resources"));

// Logical pixels (the views' points) as a point size for the current screen resolution,
// so that fractional sizes such as 12.5 stay exact.
qreal pointSizeForPixels(qreal pixels);

// A font for a face name at a size in points (logical pixels) with letter spacing
// (tracking) in the same unit. Unknown names give the system font.
QFont faceFont(const QString& faceName, qreal size, qreal tracking = 0);
QFont systemFont(qreal size, int weight = QFont::Normal);

// `Fonts` in QML: `font: Fonts.face("JetBrainsMono-Regular", 11, 0.3)`.
class FontsForQml : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;
  Q_INVOKABLE QFont face(const QString& faceName, qreal size, qreal tracking = 0) const {
    return faceFont(faceName, size, tracking);
  }
  // weight: 400 regular, 500 medium, 600 semibold, 700 bold.
  Q_INVOKABLE QFont system(qreal size, int weight = QFont::Normal) const { return systemFont(size, weight); }
};

}  // namespace murvel
