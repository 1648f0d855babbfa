// The HUD's captions, timer and placement.
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include "app/ui/hud_texts.h"

namespace murvel {
namespace {

// Checks the pure functions behind the HUD: captions built from a context or an app id, the timer
// text, and the panel's place on a screen. Most tests run a table of inputs and expected results.
// Placement is computed in two forms, as an absolute frame and as an edge with a distance, and one
// test holds the two together so that they put the panel in the same spot.
TEST(HudTexts, DestinationCaption) {
  const struct {
    HudContext context;
    const char* expected;
  } cases[] = {
      {{"Slack", "Standard", false, ""}, "SLACK ERKANNT · STANDARD"},
      {{"", "Standard", false, ""}, "STANDARD"},  // empty app name reads like none
      {{"Mail", "Professionell · Mail", false, ""}, "MAIL ERKANNT · PROFESSIONELL"},
      {{"", "Locker · Chat", false, "EN"}, "LOCKER · → EN"},
      {{"Slack", "Standard", true, "EN"}, "MARKIERTER TEXT · BEFEHL"},
      {{"Straßenbahn", "Grüße", false, ""}, "STRASSENBAHN ERKANNT · GRÜSSE"},
      {{"A·B", "X ·Y", false, ""}, "A·B ERKANNT · X ·Y"},  // only " · " separates
  };
  // Command mode replaces the whole caption, app and translation included. Otherwise the mode name
  // is cut at the first " · " and a translation code takes an arrow part of its own. Upper-casing
  // can lengthen the text, as ß becomes SS.
  for (const auto& c : cases) EXPECT_EQ(funkDestination(c.context).toStdString(), c.expected);
}

TEST(HudTexts, DoneContextLabel) {
  // Unlike the destination, this label leaves the translation code out, though "EN" is set here.
  EXPECT_EQ(doneContextLabel({"Slack", "Locker · Chat", false, "EN"}), QStringLiteral("SLACK · LOCKER"));
  EXPECT_EQ(doneContextLabel({"", "Standard", false, ""}), QStringLiteral("STANDARD"));
  EXPECT_EQ(doneContextLabel({"Slack", "Standard", true, ""}), QStringLiteral("BEARBEITET"));
}

TEST(HudTexts, CopiedCaptionNamesTheTargetsPasteKey) {
  const struct {
    const char* appID;
    const char* caption;
  } cases[] = {
      {"mousepad", "KOPIERT · MIT STRG+V EINFÜGEN"},
      {"", "KOPIERT · MIT STRG+V EINFÜGEN"},  // the target is not known
      {"foot", "KOPIERT · MIT STRG+UMSCHALT+V EINFÜGEN"},
      {"Gnome-terminal", "KOPIERT · MIT STRG+UMSCHALT+V EINFÜGEN"},
      {"org.kde.konsole", "KOPIERT · MIT STRG+UMSCHALT+V EINFÜGEN"},
      {"XTerm", "KOPIERT · MIT UMSCHALT+EINFG EINFÜGEN"},
      {"Eterm", "KOPIERT · IN DER ZWISCHENABLAGE"},  // a terminal whose paste key is not known
  };
  // The ids come in different forms, such as a plain name, a capitalised one and a reverse-domain
  // one, and are still matched to their terminal. An unknown or empty target gets the ordinary
  // paste key.
  for (const auto& c : cases) EXPECT_EQ(copiedCaption(c.appID).toStdString(), c.caption) << c.appID;
}

TEST(HudTexts, Timer) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{3.4, "0:03"}, {725, "12:05"}, {59.999, "0:59"}, {-2, "0:00"}, {6000, "100:00"}, {0, "0:00"}};
  // Fractions are cut, not rounded (59.999 gives 0:59), negative times read as zero, and minutes
  // run on past 59 without hours: 6000 / 60 gives 100:00.
  for (const auto& c : cases) EXPECT_EQ(formatTimer(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(HudTexts, LearnedWordLine) {
  EXPECT_EQ(learnedWordLine(QStringLiteral("kuber netes"), QStringLiteral("Kubernetes")),
            QStringLiteral("„kuber netes“ → „Kubernetes“"));
}

TEST(HudPlacement, CentredBelowTheTopOrAboveTheBottom) {
  // A 1440 x 900 screen whose available area starts at the origin.
  const QRect screen(0, 0, 1440, 900);
  // Centred: (1440 - 404) / 2 = 518, and 14 below the top.
  EXPECT_EQ(hudPanelFrame(screen, HudPlacement::topNotch), QRect(518, 14, 404, 74));
  // 24 above the bottom: 900 - 24 - 74 = 802.
  EXPECT_EQ(hudPanelFrame(screen, HudPlacement::bottomCenter), QRect(518, 802, 404, 74));
  // A second screen to the right with a panel taking 30 at the top and 40 at the bottom.
  const QRect second(1440, 30, 1920, 1010);
  // The area's own origin counts in both directions: x is 2198 and y is 30 + 14 = 44. Dropping the
  // offset would put the panel on the first screen.
  EXPECT_EQ(hudPanelFrame(second, HudPlacement::topNotch), QRect(1440 + 960 - 202, 44, 404, 74));
  // 98 is the distance of 24 plus the height of 74, which gives y = 942.
  EXPECT_EQ(hudPanelFrame(second, HudPlacement::bottomCenter), QRect(1440 + 960 - 202, 30 + 1010 - 98, 404, 74));
}

TEST(HudPlacement, SurfaceAnchorKeepsTheEdgeAndTheDistanceOfTheFrame) {
  struct Case {
    HudPlacement placement;
    desktop::HudAnchor anchor;
  };
  const Case cases[] = {
      {HudPlacement::topNotch, {desktop::HudEdge::top, 14, 404, 74}},
      {HudPlacement::bottomCenter, {desktop::HudEdge::bottom, 24, 404, 74}},
  };
  // Starts at the origin, so the offsets need no part in the x computed below.
  const QRect screen(0, 0, 1440, 900);
  for (const auto& c : cases) {
    const desktop::HudAnchor a = hudSurfaceAnchor(c.placement);
    EXPECT_EQ(a, c.anchor) << static_cast<int>(c.placement);
    // Centred on the edge at that distance: the frame the X11 window gets.
    const int y = a.edge == desktop::HudEdge::top ? screen.top() + a.margin : screen.bottom() + 1 - a.margin - a.height;
    // The y above adds 1 to bottom() because QRect::bottom() is the last row inside, 899 here. For
    // the bottom placement that gives 900 - 24 - 74 = 802, the same as the frame.
    EXPECT_EQ(QRect((screen.width() - a.width) / 2, y, a.width, a.height), hudPanelFrame(screen, c.placement))
        << static_cast<int>(c.placement);
  }
}

TEST(HudPlacement, InputRegionIsThePillWhileItShows) {
  struct Case {
    const char* what;
    QRectF pill;
    bool shown;
    std::vector<desktop::SurfaceRect> region;
  };
  const Case cases[] = {
      {"whole pixels", QRectF(6, 11, 392, 52), true, {{6, 11, 392, 52}}},
      {"fractions rounded out", QRectF(5.5, 10.25, 392.5, 52.5), true, {{5, 10, 393, 53}}},
      {"grown past the panel", QRectF(-4, -2, 420, 90), true, {{0, 0, 404, 74}}},
      {"hidden", QRectF(6, 11, 392, 52), false, {}},
      {"empty", QRectF(6, 11, 0, 52), true, {}},
      {"outside the panel", QRectF(500, 0, 20, 20), true, {}},
  };
  for (const auto& c : cases) {
    // The edges are rounded outwards, not the sizes: x from 5.5 to 398 becomes 5 to 398, so 393
    // wide, and y from 10.25 to 62.75 becomes 10 to 63, so 53 high. The result is then clipped to
    // the 404 x 74 panel.
    const auto region = hudInputRegion(c.pill, c.shown);
    // ASSERT, because the loop indexes both lists by the same i. An empty region is the expected
    // answer for a hidden, empty or outside pill.
    ASSERT_EQ(region.size(), c.region.size()) << c.what;
    for (size_t i = 0; i < region.size(); ++i) {
      EXPECT_EQ(region[i].x, c.region[i].x) << c.what;
      EXPECT_EQ(region[i].y, c.region[i].y) << c.what;
      EXPECT_EQ(region[i].width, c.region[i].width) << c.what;
      EXPECT_EQ(region[i].height, c.region[i].height) << c.what;
    }
  }
}

}  // namespace
}  // namespace murvel
