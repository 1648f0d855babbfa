// The HUD's captions, timer and placement.
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include "app/ui/hud_texts.h"

namespace murvel {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(funkDestination(c.context).toStdString(), c.expected);
}

TEST(HudTexts, DoneContextLabel) {
  EXPECT_EQ(doneContextLabel({"Slack", "Locker · Chat", false, "EN"}), QStringLiteral("SLACK · LOCKER"));
  EXPECT_EQ(doneContextLabel({"", "Standard", false, ""}), QStringLiteral("STANDARD"));
  EXPECT_EQ(doneContextLabel({"Slack", "Standard", true, ""}), QStringLiteral("BEARBEITET"));
}

TEST(HudTexts, Timer) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{3.4, "0:03"}, {725, "12:05"}, {59.999, "0:59"}, {-2, "0:00"}, {6000, "100:00"}, {0, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(formatTimer(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(HudTexts, LearnedWordLine) {
  EXPECT_EQ(learnedWordLine(QStringLiteral("kuber netes"), QStringLiteral("Kubernetes")),
            QStringLiteral("„kuber netes“ → „Kubernetes“"));
}

TEST(HudPlacement, CentredBelowTheTopOrAboveTheBottom) {
  // A 1440 x 900 screen whose available area starts at the origin.
  const QRect screen(0, 0, 1440, 900);
  EXPECT_EQ(hudPanelFrame(screen, HudPlacement::topNotch), QRect(518, 14, 404, 74));
  EXPECT_EQ(hudPanelFrame(screen, HudPlacement::bottomCenter), QRect(518, 802, 404, 74));
  // A second screen to the right with a panel taking 30 at the top and 40 at the bottom.
  const QRect second(1440, 30, 1920, 1010);
  EXPECT_EQ(hudPanelFrame(second, HudPlacement::topNotch), QRect(1440 + 960 - 202, 44, 404, 74));
  EXPECT_EQ(hudPanelFrame(second, HudPlacement::bottomCenter), QRect(1440 + 960 - 202, 30 + 1010 - 98, 404, 74));
}

}  // namespace
}  // namespace murvel
