// Views resolve the tokens for their window's appearance and follow a change in place.
#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/ui/appearance.h"
#include "app/ui/murvel_theme.h"
#include "ui_test_support.h"

namespace murvel {
namespace {

TEST(Theme, WindowOverrideRecoloursItsItems) {
  uitest::QmlScene scene(QStringLiteral(
      "import QtQuick\nimport Murvel 1.0\n"
      "Rectangle { width: 40; height: 20; color: Theme.ink\n"
      "  Rectangle { objectName: \"inner\"; width: 20; height: 20; color: Theme.sidebar; property color accent: Theme.orange } }"));
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  QQuickItem* inner = scene.root()->findChild<QQuickItem*>(QStringLiteral("inner"));
  ASSERT_TRUE(inner);
  const bool systemDark = Appearance::system()->dark();
  auto colour = [](QQuickItem* item, const char* property) { return item->property(property).value<QColor>().rgb() & 0xFFFFFF; };
  EXPECT_EQ(colour(scene.root(), "color"), systemDark ? 0xF5F5F7u : 0x121212u);

  uitest::QmlScene other(QStringLiteral("import QtQuick\nimport Murvel 1.0\nRectangle { width: 4; height: 4; color: Theme.surface }"));
  ASSERT_TRUE(other.root()) << other.errors().toStdString();

  MurvelTheme::setWindowAppearance(scene.window(), QStringLiteral("dark"));
  EXPECT_EQ(colour(scene.root(), "color"), 0xF5F5F7u);
  // Only that window: another one keeps the desktop's appearance.
  EXPECT_EQ(colour(other.root(), "color"), systemDark ? 0x000000u : 0xFFFFFFu);
  EXPECT_EQ(colour(inner, "color"), 0x141416u);
  EXPECT_EQ(scene.grab().pixelColor(30, 10).rgb() & 0xFFFFFF, 0xF5F5F7u);  // redrawn, not rebuilt

  MurvelTheme::setWindowAppearance(scene.window(), QStringLiteral("light"));
  EXPECT_EQ(colour(scene.root(), "color"), 0x121212u);
  EXPECT_EQ(colour(inner, "color"), 0xF6F5F4u);
  EXPECT_EQ(colour(inner, "accent"), 0xFF5310u);  // the same in every appearance

  // Back to the desktop's appearance.
  MurvelTheme::setWindowAppearance(scene.window(), QString());
  EXPECT_EQ(colour(scene.root(), "color"), systemDark ? 0xF5F5F7u : 0x121212u);
}

}  // namespace
}  // namespace murvel
