// Each shared component rendered offscreen: the right size, not blank, and drawn in the
// colours and metrics of its style.
#include <QColor>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/ui/colour_tokens.h"
#include "app/ui/fonts.h"
#include "ui_test_support.h"

namespace murvel {
namespace {

using uitest::QmlScene;

// Adds the opaque alpha byte so that six-digit values compare with rgba(): 0xFF5310 becomes
// 0xFFFF5310.
QRgb rgb(std::uint32_t v) { return 0xFF000000u | v; }

// The name labels both the failure trace and the kept picture. The QML is a single root object
// without imports, which the test puts in front. minColours is a lower bound on the distinct
// colours in the grab, not an exact count.
struct Shot {
  const char* name;
  const char* qml;
  int minColours;
};

TEST(ComponentShots, EveryComponentRendersNonBlank) {
  const Shot shots[] = {
      {"button-primary", "QVMacButton { text: \"Speichern\" }", 8},
      {"button-primary-compact", "QVMacButton { text: \"Laden\"; compact: true }", 8},
      {"button-secondary", "QVMacButton { text: \"Abbrechen\"; kind: \"secondary\" }", 8},
      {"button-secondary-onfield", "QVMacButton { text: \"Kopieren\"; kind: \"secondary\"; onField: true; symbol: \"doc.on.doc\" }", 8},
      {"button-quiet", "QVMacButton { text: \"Später\"; kind: \"quiet\" }", 4},
      {"button-danger", "QVMacButton { text: \"Löschen\"; kind: \"danger\" }", 4},
      {"button-onblack-primary", "QVMacButton { text: \"Merken\"; kind: \"onBlackPrimary\" }", 8},
      {"button-onblack-secondary", "QVMacButton { text: \"Später\"; kind: \"onBlackSecondary\" }", 8},
      {"chip", "QVMacChip { title: \"Rechte Alt\" }", 8},
      {"chip-selected", "QVMacChip { title: \"Unten\"; selected: true }", 8},
      {"group", "QVMacGroup { width: 300; Item { width: 300; height: 40 } QVMacDivider { width: 300; inset: 16 } Item { width: 300; height: 40 } }", 3},
      {"section-title", "QVMacSectionTitle { text: \"Aufnahme\" }", 4},
      {"mono-line", "QVMonoLine { text: \"Parakeet · bereit\" }", 4},
      {"mono-caption", "QVMonoLine { text: \"12. März · 0:42\"; caption: true }", 4},
      {"level-mark", "QVLevelMark { diameter: 72 }", 4},
      {"level-mark-live", "QVLevelMark { diameter: 72; recording: true; levels: [0.2, 0.9, 0.5, 0.7, 0.3] }", 4},
      {"error-notice", "QVMacErrorNotice { width: 360; text: \"Die Datei konnte nicht gelesen werden.\" }", 6},
      {"waveform-bars", "LiveWaveformBars { bars: [0.1, 0.14, 0.15, 0.4, 0.8, 1.0, 0.6, 0.2, 0.05] }", 3},
  };
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.name);
    // The QML goes through fromUtf8 because some texts hold umlauts or a middle dot; the names are
    // plain ASCII, so Latin-1 is enough for them below.
    QmlScene scene(QStringLiteral("import QtQuick\nimport Murvel 1.0\n") + QString::fromUtf8(s.qml));
    // ASSERT returns from the whole test, so a component that fails to load also ends the shots
    // after it.
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    const QImage image = scene.grab();
    // Handed over before the checks on the image, so a picture that fails them is still passed to
    // keepShot.
    uitest::keepShot(image, QStringLiteral("component-") + QLatin1String(s.name));
    ASSERT_FALSE(image.isNull());
    // The grab has whole pixels of the item's (possibly fractional) size.
    EXPECT_NEAR(image.width(), scene.root()->width(), 1.0);
    EXPECT_NEAR(image.height(), scene.root()->height(), 1.0);
    EXPECT_GT(image.width(), 0);
    // A blank grab has a single colour, so even the lowest bound of 3 rules it out. The group gets
    // that low bound because its rows are empty items with no text to add shades.
    EXPECT_GE(uitest::distinctColours(image), s.minColours);
  }
}

TEST(ComponentShots, ButtonMetricsAndFills) {
  const struct {
    const char* qml;
    qreal fontSize, hPad, vPad;
    // Optional instead of a zero for "none", since 0x000000 is a real colour, used as the text
    // colour of onBlackPrimary.
    std::optional<std::uint32_t> fill;  // none: clear
    std::uint32_t text;
  } cases[] = {
      {"kind: \"primary\"; compact: true", 12.5, 13, 7, 0x121212, 0xFFFFFF},
      {"kind: \"primary\"", 13.5, 18, 10, 0x121212, 0xFFFFFF},
      {"kind: \"secondary\"", 13.5, 18, 10, 0xF6F5F4, 0x121212},
      {"kind: \"secondary\"; onField: true", 13.5, 18, 10, 0xFFFFFF, 0x121212},
      {"kind: \"quiet\"", 13.5, 18, 10, std::nullopt, 0x121212},
      {"kind: \"danger\"", 13.5, 18, 10, std::nullopt, 0xC4141B},
      {"kind: \"onBlackPrimary\"", 13.5, 18, 10, 0xFFFFFF, 0x000000},
      {"kind: \"onBlackSecondary\"", 13.5, 18, 10, 0x1C1C1E, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qml);
    QmlScene scene(QStringLiteral("import QtQuick\nimport Murvel 1.0\nQVMacButton { text: \"Weiter\"; ") +
                   QString::fromUtf8(c.qml) + QStringLiteral(" }"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem* b = scene.root();
    const QFont font = b->property("font").value<QFont>();
    // QFont takes pixel sizes only as whole numbers, so sizes such as 12.5 and 13.5 are held in
    // points and the expected value is converted the same way.
    EXPECT_NEAR(font.pointSizeF(), pointSizeForPixels(c.fontSize), 1e-9);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(b->property("leftPadding").toReal(), c.hPad);
    EXPECT_DOUBLE_EQ(b->property("rightPadding").toReal(), c.hPad);
    EXPECT_DOUBLE_EQ(b->property("topPadding").toReal(), c.vPad);
    EXPECT_DOUBLE_EQ(b->property("bottomPadding").toReal(), c.vPad);
    // Read as a property because QQuickItem, the type used here, has no accessor for a control's
    // content; the background below is fetched likewise.
    auto* content = b->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(content);
    // The size is the content plus padding on both sides, with no minimum and no rounding: a
    // compact button adds 2 * 13 = 26 to the width and 2 * 7 = 14 to the height.
    EXPECT_DOUBLE_EQ(b->width(), content->implicitWidth() + 2 * c.hPad);
    EXPECT_DOUBLE_EQ(b->height(), content->implicitHeight() + 2 * c.vPad);
    EXPECT_EQ(b->property("textColor").value<QColor>().rgba(), rgb(c.text));

    const QImage image = scene.grab();
    // Just inside the left edge at mid height: the fill, clear for the plain kinds.
    const QColor edge = image.pixelColor(3, image.height() / 2);
    // Column 3 lies left of the label, which starts at column 13 at the earliest, and mid height
    // stays away from the corners of radius 10, so this pixel shows the background alone.
    if (c.fill) {
      EXPECT_EQ(edge.rgba(), rgb(*c.fill));
    } else {
      EXPECT_EQ(edge.alpha(), 0);
    }
    auto* background = b->property("background").value<QQuickItem*>();
    ASSERT_TRUE(background);
    EXPECT_DOUBLE_EQ(background->property("radius").toReal(), 10);
  }
}

TEST(ComponentShots, PressedButtonShrinksAndFades) {
  QmlScene scene(QStringLiteral("import QtQuick\nimport Murvel 1.0\nQVMacButton { text: \"Weiter\"; compact: true }"));
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  QQuickItem* b = scene.root();
  EXPECT_DOUBLE_EQ(b->scale(), 1.0);
  EXPECT_DOUBLE_EQ(b->opacity(), 1.0);
  // Setting the property directly replaces a pointer press, and the button stays down until it is
  // set back.
  b->setProperty("down", true);
  scene.settle(250);  // past the 0.11 s ease-out
  EXPECT_NEAR(b->scale(), 0.97, 1e-9);
  EXPECT_NEAR(b->opacity(), 0.85, 1e-9);
  b->setProperty("down", false);
  // The way back needs a wait as well: read too early, the scale could still lie between 0.97 and
  // 1 and the opacity between 0.85 and 1.
  scene.settle(200);
  EXPECT_DOUBLE_EQ(b->scale(), 1.0);
  EXPECT_DOUBLE_EQ(b->opacity(), 1.0);
}

TEST(ComponentShots, ChipMetrics) {
  QmlScene chip(QStringLiteral("import QtQuick\nimport Murvel 1.0\nQVMacChip { title: \"unten\"; onField: true }"));
  ASSERT_TRUE(chip.root()) << chip.errors().toStdString();
  auto* label = chip.root()->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("UNTEN"));  // upper case whatever the caller passes
  EXPECT_EQ(label->property("color").value<QColor>().rgba(), rgb(0x121212));
  const QFont font = chip.root()->property("font").value<QFont>();
  // value(0) gives an empty string for an empty list, so a font without families fails here
  // instead of reading past the end.
  EXPECT_EQ(font.families().value(0), QStringLiteral("JetBrains Mono"));
  EXPECT_EQ(font.weight(), QFont::Medium);
  EXPECT_DOUBLE_EQ(font.letterSpacing(), 0.5);
  EXPECT_DOUBLE_EQ(chip.root()->property("leftPadding").toReal(), 13);
  EXPECT_DOUBLE_EQ(chip.root()->property("topPadding").toReal(), 7);
  const QImage unselected = chip.grab();
  // Row 2 lies within the 7 pixels of top padding, where no letter reaches, and the middle column
  // is far from the rounded ends.
  EXPECT_EQ(unselected.pixelColor(unselected.width() / 2, 2).rgba(), rgb(0xFFFFFF));  // chipOnField
  EXPECT_EQ(unselected.pixelColor(0, 0).alpha(), 0);  // a capsule: the corner is clear

  // Selecting swaps the two colours, 0x121212 on white becoming white on 0x121212. The same chip
  // is changed in place, which shows that label and fill follow the property after creation. A
  // second grab is needed because the first image is a fixed copy.
  chip.root()->setProperty("selected", true);
  chip.settle();
  EXPECT_EQ(label->property("color").value<QColor>().rgba(), rgb(0xFFFFFF));
  const QImage selected = chip.grab();
  EXPECT_EQ(selected.pixelColor(selected.width() / 2, 2).rgba(), rgb(0x121212));

}

TEST(ComponentShots, GroupCentresNarrowRows) {
  // Three kinds of row: one as wide as the group, one narrower, and one that a repeater creates
  // rather than the group's own markup.
  QmlScene scene(QStringLiteral("import QtQuick\nimport Murvel 1.0\n"
                                "QVMacGroup { width: 300\n"
                                "  Item { objectName: \"wide\"; width: 300; height: 20 }\n"
                                "  Rectangle { objectName: \"narrow\"; width: 100; height: 20; color: \"#0000FF\" }\n"
                                "  Repeater { model: 1; Rectangle { objectName: \"later\"; width: 60; height: 10; color: \"#00FF00\" } } }"));
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  // The rows are the visual children of the group's column.
  ASSERT_EQ(scene.root()->childItems().size(), 1);
  QQuickItem* wide = nullptr;
  QQuickItem* narrow = nullptr;
  QQuickItem* later = nullptr;
  // A Repeater is itself an item among its siblings, so the rows are picked by name and not by
  // position.
  for (QQuickItem* row : scene.root()->childItems().first()->childItems()) {
    if (row->objectName() == QLatin1String("wide")) wide = row;
    if (row->objectName() == QLatin1String("narrow")) narrow = row;
    if (row->objectName() == QLatin1String("later")) later = row;
  }
  ASSERT_TRUE(wide && narrow && later);
  EXPECT_DOUBLE_EQ(wide->x(), 0);
  // (300 - 100) / 2 = 100; the repeater's row, 60 wide, lands at (300 - 60) / 2 = 120.
  EXPECT_DOUBLE_EQ(narrow->x(), 100);
  EXPECT_DOUBLE_EQ(narrow->y(), 20);  // stacked without spacing
  EXPECT_DOUBLE_EQ(later->x(), 120);  // a row a repeater adds is centred too

  const QImage image = scene.grab();
  ASSERT_EQ(image.size(), QSize(300, 50));
  EXPECT_EQ(image.pixelColor(99, 30).rgba(), rgb(0xF6F5F4));  // the group's field
  EXPECT_EQ(image.pixelColor(100, 30).rgba(), rgb(0x0000FF));
  EXPECT_EQ(image.pixelColor(199, 30).rgba(), rgb(0x0000FF));
  EXPECT_EQ(image.pixelColor(200, 30).rgba(), rgb(0xF6F5F4));

  // The rows follow a change of the group's width.
  scene.root()->setWidth(400);
  // (400 - 100) / 2 = 150 and (400 - 60) / 2 = 170. Nothing settles the scene in between, so the
  // rows must have moved by the time setWidth returns.
  EXPECT_DOUBLE_EQ(narrow->x(), 150);
  EXPECT_DOUBLE_EQ(later->x(), 170);
  // A row's own width counts too: (400 - 200) / 2 = 100.
  narrow->setWidth(200);
  EXPECT_DOUBLE_EQ(narrow->x(), 100);
}

TEST(ComponentShots, DividerInset) {
  // On a blue backdrop: the software renderer grabs plain rectangles without alpha.
  QmlScene divider(QStringLiteral("import QtQuick\nimport Murvel 1.0\n"
                                  "Rectangle { width: 200; height: 5; color: \"#0000FF\"\n"
                                  "  QVMacDivider { y: 2; width: 200; inset: 40 } }"));
  ASSERT_TRUE(divider.root()) << divider.errors().toStdString();
  const QImage line = divider.grab();
  ASSERT_EQ(line.size(), QSize(200, 5));
  // The inset shortens the line at the left end only: column 39 is still backdrop, 40 is the first
  // of the line, and 199, the last column, belongs to it.
  EXPECT_EQ(line.pixelColor(39, 2).rgba(), rgb(0x0000FF));
  EXPECT_EQ(line.pixelColor(40, 2).rgba(), rgb(0xE6E6E3));
  EXPECT_EQ(line.pixelColor(199, 2).rgba(), rgb(0xE6E6E3));
  EXPECT_EQ(line.pixelColor(100, 1).rgba(), rgb(0x0000FF));  // one pixel high
  EXPECT_EQ(line.pixelColor(100, 3).rgba(), rgb(0x0000FF));
}

TEST(ComponentShots, LevelMarkDrawsItsBars) {
  // Neither recording nor levels is set, so the bar heights checked below are those of the idle
  // mark.
  QmlScene scene(QStringLiteral("import QtQuick\nimport Murvel 1.0\nQVLevelMark { diameter: 72 }"));
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  const QImage image = scene.grab();
  ASSERT_EQ(image.size(), QSize(72, 72));
  // Five bars 4 wide, 4 apart: 36 wide in all, centred, the middle one 36 high.
  EXPECT_EQ(image.pixelColor(36, 36).rgba(), rgb(0xFF5310));
  EXPECT_EQ(image.pixelColor(36, 36 - 16).rgba(), rgb(0xFF5310));
  EXPECT_EQ(image.pixelColor(36, 36 - 20).rgba(), rgb(0x121212));  // above the middle bar: the circle
  EXPECT_EQ(image.pixelColor(30, 36).rgba(), rgb(0x121212));       // the gap between bars
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);                    // outside the circle
}

}  // namespace
}  // namespace murvel
