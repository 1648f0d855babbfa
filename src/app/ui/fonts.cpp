/*
 * Turns the views' face names and pixel sizes into QFont objects and registers the bundled files
 * behind them. registerBundledFonts() has to run before text is drawn in a bundled family, since
 * faceFont() only names the family and leaves finding it to Qt. faceFont() and systemFont() share
 * one conversion from pixels to points.
 */
#include "app/ui/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace murvel {

std::optional<FontFace> bundledFace(const QString& faceName) {
  // The Bricolage names carry the variable font's 96 pt optical-size instance; the static
  // files we bundle are one per weight of the family "Bricolage Grotesque".
  static const struct {
    const char* name;
    const char* family;
    int weight;
  } kFaces[] = {
      {"BricolageGrotesque-96ptExtraBold_Bold", "Bricolage Grotesque", QFont::Bold},
      {"BricolageGrotesque-96ptExtraBold_Medium", "Bricolage Grotesque", QFont::Medium},
      {"BricolageGrotesque-96ptExtraBold_Regular", "Bricolage Grotesque", QFont::Normal},
      {"JetBrainsMono-Regular", "JetBrains Mono", QFont::Normal},
      {"JetBrainsMonoRoman-Medium", "JetBrains Mono", QFont::Medium},
  };
  // Compares the whole name, case included: "JetBrainsMono-Medium" is not in the table and gives
  // nullopt.
  for (const auto& f : kFaces)
    if (faceName == QLatin1String(f.name)) return FontFace{QString::fromLatin1(f.family), f.weight};
  return std::nullopt;
}

QStringList registerBundledFonts(const QString& root) {
  QStringList registered;
  for (const QString& name : {QStringLiteral("BricolageGrotesque"), QStringLiteral("JetBrainsMono")}) {
    const QStringList filter{name + QStringLiteral("*.ttf")};
    QDir dir(root + QStringLiteral("/Fonts"));
    QStringList files = dir.entryList(filter, QDir::Files, QDir::Name);
    // A missing folder lists no files either. The choice is made per name, so one family can come
    // from `Fonts` and the other from `root`.
    if (files.isEmpty()) {
      dir.setPath(root);
      files = dir.entryList(filter, QDir::Files, QDir::Name);
    }
    for (const QString& file : files) {
      const QString path = dir.filePath(file);
      // Qt returns -1 for a font it cannot load; 0 is a valid id.
      if (QFontDatabase::addApplicationFont(path) >= 0) registered << path;
    }
  }
  return registered;
}

qreal pointSizeForPixels(qreal pixels) {
  // Qt turns point sizes into pixels with the primary screen's logical resolution.
  qreal dpi = 96;
  // Without a QGuiApplication or a screen 96 stays: 12.5 pixels become 12.5 * 72 / 96 = 9.375
  // points.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = qRound(screen->logicalDotsPerInchY());
  return pixels * 72.0 / dpi;
}

QFont faceFont(const QString& faceName, qreal size, qreal tracking) {
  QFont font;
  // Without a match the default family and weight stay, but size and tracking still apply.
  if (const auto face = bundledFace(faceName)) {
    font.setFamilies({face->family});
    font.setWeight(static_cast<QFont::Weight>(face->weight));
  }
  font.setPointSizeF(pointSizeForPixels(size));
  if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  return font;
}

QFont systemFont(qreal size, int weight) {
  QFont font;
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setPointSizeF(pointSizeForPixels(size));
  return font;
}

}  // namespace murvel
