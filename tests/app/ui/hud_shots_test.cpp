// The HUD view in each phase, offscreen: right size, not blank, the pill drawn only
// outside the idle phase, and dictated text shown as plain text.
#include <QColor>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/ui/hud_model.h"
#include "ui_test_support.h"

namespace murvel {
namespace {

using uitest::QmlScene;

// Renders FloatingHUDView offscreen with a HudModel behind it, and checks both the grabbed pixels
// and the properties of named QML items. Each test builds a model, loads the view, hands it over
// through the "hud" property and lets the scene settle before looking. The first tests look at
// finished pictures, the later ones change the model under a living view and follow text, colour
// and widths. Items are found by their objectName, so renaming one in the QML breaks these tests.
const QList<float> kDemoBars = {0.14f, 0.22f, 0.34f, 0.45f, 0.58f, 0.42f, 0.66f, 0.78f, 0.62f, 0.88f,
                                0.94f, 0.76f, 0.96f, 1.0f,  0.92f, 0.84f, 0.90f, 0.72f, 0.65f, 0.80f,
                                0.56f, 0.48f, 0.60f, 0.40f, 0.32f, 0.24f, 0.18f, 0.12f};

// One row of the picture table. The name goes both into the failure trace and into the file name
// of the kept shot, so it should stay unique and fit for a file name.
struct PhaseShot {
  const char* name;
  DictationPhase phase;
  HudContext context;
};

// The search goes through all QObject descendants and gives null when no item has the name, so
// callers assert on the result before using it.
QQuickItem* findItem(QQuickItem* root, const char* objectName) {
  return root->findChild<QQuickItem*>(QString::fromLatin1(objectName));
}

TEST(HudShots, EveryPhase) {
  const PhaseShot shots[] = {
      {"recording-held", DictationPhase::recording(false), {"Slack", "Standard", false, ""}},
      {"recording-handsfree", DictationPhase::recording(true), {"", "Locker · Chat", false, "EN"}},
      {"recording-command", DictationPhase::recording(true), {"Mail", "Standard", true, ""}},
      {"transcribing", DictationPhase::transcribing(), {"Slack", "Standard", false, ""}},
      {"refining", DictationPhase::refining("Optimal (Empfohlen)"), {"Slack", "Standard", false, ""}},
      {"done-pasted", DictationPhase::done("Wir sehen uns morgen um zehn im Büro.", 1240, true),
       {"Slack", "Locker · Chat", false, ""}},
      {"done-copied", DictationPhase::done("Wir sehen uns morgen.", 800, false), {"", "Standard", false, ""}},
      {"learn-suggestion", DictationPhase::learnSuggestion("kuber netes", "Kubernetes"),
       {"", "Standard", false, ""}},
      {"error", DictationPhase::error("Der Audiodienst (PulseAudio oder PipeWire) ist nicht erreichbar"),
       {"", "Standard", false, ""}},
      {"error-long",
       DictationPhase::error("Die Aufnahme konnte nicht gestartet werden: Das Eingabegerät ist belegt "
                                      "oder wurde entfernt. Bitte ein anderes Mikrofon wählen."),
       {"", "Standard", false, ""}},
      {"done-long", DictationPhase::done("Erste Zeile eines langen Diktats, das nicht in die Pille passt\nzweite Zeile", 3000, true),
       {"Thunderbird", "Professionell · Mail", false, ""}},
  };
  for (const PhaseShot& s : shots) {
    SCOPED_TRACE(s.name);
    // Declared before the scene, so it is destroyed after it: the view holds a bare pointer to the
    // model and must not outlive it.
    HudModel model;
    model.setContext(s.context);
    model.setSpectrumBars(kDemoBars);
    model.setRecordingElapsed(3.4);
    model.setPhase(s.phase);
    QmlScene scene(QStringLiteral("import QtQuick\nFloatingHUDView { width: 404; height: 74 }"));
    // Loading errors show up as a missing root. Without this stop the next line would dereference
    // null.
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    scene.root()->setProperty("hud", QVariant::fromValue(&model));
    // The longer wait lets the phase transition finish, so that the pixels below are those of the
    // final layout and not of a step between.
    scene.settle(400);
    const QImage image = scene.grab();
    uitest::keepShot(image, QStringLiteral("hud-") + QLatin1String(s.name));
    ASSERT_EQ(image.size(), QSize(404, 74));
    // A blank or single-coloured picture would have the right size too, so a minimum number of
    // colours shows that something was drawn.
    EXPECT_GT(uitest::distinctColours(image), 20);
    // Transparent around the pill, black inside it, with its border.
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    // Row 37 is the middle of the 74 high view, where the pill's rounded ends reach furthest out.
    // The value is ARGB, so the leading FF also demands full opacity.
    EXPECT_EQ(image.pixelColor(8, 37).rgba(), 0xFF000000u);
    EXPECT_EQ(image.pixelColor(6, 37).rgba(), 0xFF2C2C2Eu);  // the 1-pt border, 6 in from the window edge
  }
}

TEST(HudShots, IdleDrawsNothing) {
  HudModel model;
  QmlScene scene(QStringLiteral("import QtQuick\nFloatingHUDView { width: 404; height: 74 }"));
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  scene.root()->setProperty("hud", QVariant::fromValue(&model));
  scene.settle(400);
  const QImage image = scene.grab();
  ASSERT_EQ(image.size(), QSize(404, 74));
  // One colour means that the picture is uniform, and the transparent centre pixel at 404 / 2 and
  // 74 / 2 then settles that this one colour is transparency.
  EXPECT_EQ(uitest::distinctColours(image), 1);
  EXPECT_EQ(image.pixelColor(202, 37).alpha(), 0);
}

TEST(HudShots, DictatedTextStaysPlain) {
  HudModel model;
  // The sample holds a style tag, an image with a local file and an entity, so that interpreting
  // it in any of these ways would change what is shown or load something.
  const QString markup = QStringLiteral("<b>fett</b> <img src=\"file:///etc/passwd\"> &amp;");
  model.setPhase(DictationPhase::done(markup.toStdString(), 100, true));
  QmlScene scene(QStringLiteral("import QtQuick\nFloatingHUDView { width: 404; height: 74 }"));
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  scene.root()->setProperty("hud", QVariant::fromValue(&model));
  scene.settle();
  QQuickItem* detail = findItem(scene.root(), "hudDetail");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->property("text").toString(), markup);
  // The text property gives back the string as set in any format, so the check above cannot tell
  // plain from rich. The format itself has to be asserted.
  EXPECT_EQ(detail->property("textFormat").toInt(), Qt::PlainText);
  // Every text of the view is plain.
  for (QQuickItem* item : scene.root()->findChildren<QQuickItem*>()) {
    // Asked by class name, because the C++ class behind the QML Text item is not part of Qt's
    // public headers.
    if (item->inherits("QQuickText")) {
      EXPECT_EQ(item->property("textFormat").toInt(), Qt::PlainText) << item->objectName().toStdString();
    }
  }
}

TEST(HudShots, FollowsTheModelWithoutRebuilding) {
  HudModel model;
  model.setPhase(DictationPhase::recording(false));
  model.setRecordingElapsed(3.4);
  QmlScene scene(QStringLiteral("import QtQuick\nFloatingHUDView { width: 404; height: 74 }"));
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  scene.root()->setProperty("hud", QVariant::fromValue(&model));
  scene.settle();
  QQuickItem* timer = findItem(scene.root(), "hudTimer");
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->property("text").toString(), QStringLiteral("0:03"));
  model.setRecordingElapsed(725);
  // Read without settling: the bindings must update at once when the model signals. 725 seconds
  // are 12 * 60 + 5.
  EXPECT_EQ(timer->property("text").toString(), QStringLiteral("12:05"));
  EXPECT_TRUE(timer->isVisible());
  model.setPhase(DictationPhase::transcribing());
  // The same item is still there but hidden, so the pointer taken earlier stays usable across the
  // phase change.
  EXPECT_FALSE(timer->isVisible());
  EXPECT_EQ(findItem(scene.root(), "hudCaption")->property("text").toString(), QStringLiteral("SCHREIBT"));
}

TEST(HudShots, PhaseChangeMovesTheLayout) {
  HudModel model;
  QmlScene scene(QStringLiteral("import QtQuick\nFloatingHUDView { width: 404; height: 74 }"));
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  scene.root()->setProperty("hud", QVariant::fromValue(&model));
  scene.settle();
  // Looked up once and used through all the phases below. This works only while the view keeps
  // these items and changes them in place.
  QQuickItem* indicator = findItem(scene.root(), "hudIndicator");
  QQuickItem* dot = findItem(scene.root(), "hudDot");
  QQuickItem* centre = findItem(scene.root(), "hudCentre");
  QQuickItem* status = findItem(scene.root(), "hudStatus");
  ASSERT_TRUE(indicator && dot && centre && status);

  // The pill enters at its final layout: the dot's place is 8 wide at once.
  model.setPhase(DictationPhase::recording(true));
  // Measured before any settling: coming from idle there is no old layout to move from, so the
  // width must not be animated.
  EXPECT_DOUBLE_EQ(indicator->implicitWidth(), 8);
  scene.settle(400);
  // The status width depends on the rendered text and is measured rather than fixed. The centre is
  // then checked against it: 392 - 36 - 8 - 14 leaves 334 for both, with 36 being the two margins
  // of 18.
  const qreal statusWidth = status->width();
  EXPECT_GT(statusWidth, 14);
  // Pill 392 wide, 18 margins, dot and its 14 spacing, the status with its own 14.
  EXPECT_NEAR(centre->width(), 392 - 36 - 8 - 14 - statusWidth, 0.5);
  EXPECT_EQ(dot->property("color").value<QColor>().rgba(), 0xFFFF5310u);

  // Recording to writing: the dot keeps its place and turns grey over the change.
  model.setPhase(DictationPhase::transcribing());
  // Straight after the change the old orange must still be there. A new colour at this point would
  // mean a jump instead of a transition.
  EXPECT_EQ(dot->property("color").value<QColor>().rgba(), 0xFFFF5310u);
  scene.settle(400);
  EXPECT_NE(dot->property("color").value<QColor>().rgba(), 0xFFFF5310u);
  EXPECT_DOUBLE_EQ(status->width(), 0);
  // With the status at width 0 the centre gets the whole 334. Had the status kept its own spacing
  // of 14, this would miss by far more than the tolerance.
  EXPECT_NEAR(centre->width(), 392 - 36 - 8 - 14, 0.5);  // the status's space went with it

  // Writing to done: the indicator grows from the dot to the symbol over the change.
  model.setPhase(DictationPhase::done("Bis morgen.", 500, true));
  // Still the dot's width before settling and 13 after, which shows that the growth is animated.
  // The centre gives up those 5 and ends at 329.
  EXPECT_DOUBLE_EQ(indicator->implicitWidth(), 8);
  scene.settle(400);
  EXPECT_DOUBLE_EQ(indicator->implicitWidth(), 13);
  EXPECT_NEAR(centre->width(), 392 - 36 - 13 - 14, 0.5);

  // Done to a learned-word offer: the buttons' space opens, the centre gives it up.
  model.setPhase(DictationPhase::learnSuggestion("kuber netes", "Kubernetes"));
  scene.settle(400);
  // Looked up only now that the suggestion is showing and has settled, since its width is needed
  // for the sum below.
  QQuickItem* accept = findItem(scene.root(), "hudAccept");
  ASSERT_TRUE(accept);
  EXPECT_NEAR(status->width(), accept->width() + 6 + 22 + 14, 0.5);
  // The indicator keeps its 13 from the done phase, so centre and status share the same 329.
  EXPECT_NEAR(centre->width(), 392 - 36 - 13 - 14 - status->width(), 0.5);
  // The centre's parent must be fully opaque again, so a fade that stops halfway would be caught
  // here.
  EXPECT_DOUBLE_EQ(centre->parentItem()->opacity(), 1.0);
}

}  // namespace
}  // namespace murvel
