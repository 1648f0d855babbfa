// Bundled fonts and symbol images.
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/ui/fonts.h"
#include "app/ui/symbol_images.h"
#include "ui_test_support.h"

namespace murvel {
namespace {

TEST(Fonts, FaceNamesMapToFamilyAndWeight) {
  const struct {
    const char* face;
    const char* family;
    int weight;
  } cases[] = {
      {"BricolageGrotesque-96ptExtraBold_Bold", "Bricolage Grotesque", QFont::Bold},
      {"BricolageGrotesque-96ptExtraBold_Medium", "Bricolage Grotesque", QFont::Medium},
      {"BricolageGrotesque-96ptExtraBold_Regular", "Bricolage Grotesque", QFont::Normal},
      {"JetBrainsMono-Regular", "JetBrains Mono", QFont::Normal},
      {"JetBrainsMonoRoman-Medium", "JetBrains Mono", QFont::Medium},
  };
  for (const auto& c : cases) {
    const auto face = bundledFace(QString::fromLatin1(c.face));
    ASSERT_TRUE(face) << c.face;
    EXPECT_EQ(face->family, QString::fromLatin1(c.family));
    EXPECT_EQ(face->weight, c.weight);
  }
  EXPECT_FALSE(bundledFace(QStringLiteral("Helvetica")));
  EXPECT_FALSE(bundledFace(QStringLiteral("jetbrainsmono-regular")));  // names are exact
}

// The application's fonts as at its start: the bundled files only.
void registerOnlyTheBundledFonts() {
  QFontDatabase::removeAllApplicationFonts();
  registerBundledFonts();
}

TEST(Fonts, BundledFilesRegisterAndResolve) {
  uitest::ensureGuiApplication();
  // The resources hold exactly one file per family and weight.
  const QStringList files = QDir(QStringLiteral(":/murvel/resources/Fonts")).entryList({"*.ttf"}, QDir::Files);
  EXPECT_EQ(files.size(), 5);
  // Whatever other tests registered before: only the bundled files.
  QFontDatabase::removeAllApplicationFonts();
  EXPECT_EQ(registerBundledFonts().size(), files.size());
  for (const char* face : {"BricolageGrotesque-96ptExtraBold_Bold", "BricolageGrotesque-96ptExtraBold_Regular",
                           "JetBrainsMono-Regular", "JetBrainsMonoRoman-Medium"}) {
    const QFont font = faceFont(QString::fromLatin1(face), 12.5, 0.5);
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), bundledFace(QString::fromLatin1(face))->family) << face;
    EXPECT_EQ(info.weight(), bundledFace(QString::fromLatin1(face))->weight) << face;
    // Fractional sizes stay exact: the point size is what 12.5 pixels are at this resolution.
    EXPECT_NEAR(font.pointSizeF() * qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()) / 72.0, 12.5, 1e-9);
    EXPECT_DOUBLE_EQ(font.letterSpacing(), 0.5);
  }
}

TEST(Fonts, RegistrationLooksInFontsThenAtTheTop) {
  uitest::ensureGuiApplication();
  const QString bundled = QStringLiteral(":/murvel/resources/Fonts/");
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  // No "Fonts" folder: the files at the top of the resources are still registered.
  for (const char* f : {"BricolageGrotesque-Regular.ttf", "JetBrainsMono-Regular.ttf"})
    ASSERT_TRUE(QFile::copy(bundled + QLatin1String(f), top.filePath(QLatin1String(f))));
  QStringList registered = registerBundledFonts(top.path());
  EXPECT_EQ(registered.size(), 2);
  EXPECT_TRUE(registered.first().endsWith(QStringLiteral("BricolageGrotesque-Regular.ttf")));

  // A "Fonts" folder takes precedence; an unreadable file is skipped, not fatal.
  QTemporaryDir withFolder;
  ASSERT_TRUE(QDir(withFolder.path()).mkdir(QStringLiteral("Fonts")));
  ASSERT_TRUE(QFile::copy(bundled + QLatin1String("JetBrainsMono-Medium.ttf"),
                          withFolder.filePath(QStringLiteral("Fonts/JetBrainsMono-Medium.ttf"))));
  QFile broken(withFolder.filePath(QStringLiteral("Fonts/BricolageGrotesque-Broken.ttf")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a font");
  broken.close();
  registered = registerBundledFonts(withFolder.path());
  ASSERT_EQ(registered.size(), 1);
  EXPECT_TRUE(registered.first().endsWith(QStringLiteral("Fonts/JetBrainsMono-Medium.ttf")));

  QTemporaryDir empty;
  EXPECT_TRUE(registerBundledFonts(empty.path()).isEmpty());
  // The copies registered here go with their folders: later tests resolve the bundled files.
  registerOnlyTheBundledFonts();
}

TEST(Symbols, EveryMappedIconIsBundled) {
  uitest::ensureGuiApplication();
  for (const QString& icon : allSymbolIcons())
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/murvel/resources/Icons/") + icon + QStringLiteral(".svg")))
        << icon.toStdString();
  EXPECT_EQ(iconForSymbol(QStringLiteral("exclamationmark.triangle")), QStringLiteral("triangle-alert"));
  EXPECT_FALSE(iconForSymbol(QStringLiteral("no.such.symbol")));
}

TEST(Symbols, RenderInTheRequestedColour) {
  uitest::ensureGuiApplication();
  const QImage image = renderSymbol(QStringLiteral("checkmark"), QColor(0xFF5310), 700, QSize(26, 26));
  ASSERT_EQ(image.size(), QSize(26, 26));
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() == 255) {
        ++coloured;
        EXPECT_EQ(c.rgb() & 0xFFFFFF, 0xFF5310u);
      }
    }
  EXPECT_GT(coloured, 20);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // outline only: the corner stays clear

  const QImage unknown = renderSymbol(QStringLiteral("no.such.symbol"), Qt::black, 400, QSize(10, 10));
  EXPECT_EQ(uitest::distinctColours(unknown), 1);
  EXPECT_EQ(unknown.pixelColor(5, 5).alpha(), 0);
}

}  // namespace
}  // namespace murvel
