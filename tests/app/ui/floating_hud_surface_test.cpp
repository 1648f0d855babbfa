// The HUD on a surface the desktop positions (Wayland's layer shell): the window itself
// is never shown; its pictures go to the surface with the pill as the only place the
// pointer reaches, new pictures follow the model, and clicks on the surface reach the view.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include "app/ui/floating_hud_controller.h"
#include "app/ui/hud_model.h"
#include "app/ui/ui_types.h"
#include "fakes/fake_hud_surface.h"
#include "ui_test_support.h"

namespace murvel {
namespace {

using desktop::FakeHudSurface;
using desktop::HudPointerEvent;

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool waitFor(const std::function<bool()>& condition, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    if (condition()) return true;
    spin(20);
  }
  return condition();
}

QPointF centreOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); }

void click(FakeHudSurface& surface, QPointF at) {
  ASSERT_TRUE(surface.sink);
  surface.sink->hudPointer({HudPointerEvent::Kind::enter, at.x(), at.y(), 0});
  surface.sink->hudPointer({HudPointerEvent::Kind::press, at.x(), at.y(), 1});
  surface.sink->hudPointer({HudPointerEvent::Kind::release, at.x(), at.y(), 1});
  surface.sink->hudPointer({HudPointerEvent::Kind::leave, at.x(), at.y(), 0});
}

class HudOnSurface : public ::testing::Test {
protected:
  // First member: the application must exist before the engine.
  struct AppFirst {
    AppFirst() { uitest::ensureGuiApplication(); }
  } appFirst;
  QQmlEngine engine;
  HudModel model;
  FakeHudSurface surface;
  void SetUp() override { registerUiTypes(engine); }
};

TEST_F(HudOnSurface, PicturesGoToTheSurfaceWithThePillAsInputRegion) {
  FloatingHUDController hud(&engine, &model);
  ASSERT_TRUE(hud.window());
  hud.setSurface(&surface);
  model.setContext({"Kate", "Standard", false, ""});
  model.setPhase(DictationPhase::recording(false));
  hud.show(HudPlacement::bottomCenter);

  ASSERT_EQ(surface.shows.size(), 1u);
  EXPECT_EQ(surface.shows[0], (desktop::HudAnchor{desktop::HudEdge::bottom, 24, 404, 74}));
  EXPECT_FALSE(hud.window()->isVisible()) << "the window itself would take the focus on Wayland";
  ASSERT_FALSE(surface.frames.empty());
  // After the pill's entry transition the picture shows it (whether the corners beside it
  // stay clear depends on the platform's off-screen drawing: the sway test looks at that).
  const size_t settled = surface.frames.size();
  ASSERT_TRUE(waitFor([&] { return surface.frames.size() > settled; }));
  spin(500);
  const FakeHudSurface::Frame& frame = surface.frames.back();
  ASSERT_EQ(frame.image.size(), QSize(404, 74));
  EXPECT_EQ(qAlpha(frame.image.pixel(202, 37)), 255) << "the pill's middle";

  auto* pill = hud.window()->findChild<QQuickItem*>(QStringLiteral("hudPill"));
  ASSERT_TRUE(pill);
  const QRect pillRect = pill->mapRectToScene(QRectF(0, 0, pill->width(), pill->height())).toAlignedRect();
  ASSERT_EQ(frame.inputRegion.size(), 1u);
  EXPECT_EQ(QRect(frame.inputRegion[0].x, frame.inputRegion[0].y, frame.inputRegion[0].width,
                  frame.inputRegion[0].height),
            pillRect);
  EXPECT_LT(pillRect.width(), 404) << "clicks beside the pill pass through";

  // A new phase gives a new picture; an unchanged view sends none.
  spin(600);
  const size_t quiet = surface.frames.size();
  spin(300);
  EXPECT_EQ(surface.frames.size(), quiet) << "no pictures while nothing changes";
  model.setPhase(DictationPhase::done("Hallo Welt", 900, true));
  ASSERT_TRUE(waitFor([&] { return surface.frames.size() > quiet; }));
  EXPECT_NE(surface.frames.back().image, frame.image);

  // Moved to the top, then hidden: no pictures after that.
  hud.show(HudPlacement::topNotch);
  EXPECT_EQ(surface.shows.back(), (desktop::HudAnchor{desktop::HudEdge::top, 14, 404, 74}));
  hud.hide();
  EXPECT_EQ(surface.hides, 1);
  model.setPhase(DictationPhase::transcribing());
  spin(300);
  EXPECT_EQ(surface.presentedWhileHidden, 0);
  EXPECT_FALSE(hud.window()->isVisible());
}

TEST_F(HudOnSurface, IdleHudLetsEveryClickThrough) {
  FloatingHUDController hud(&engine, &model);
  hud.setSurface(&surface);
  model.setPhase(DictationPhase::recording(false));
  hud.show(HudPlacement::bottomCenter);
  ASSERT_FALSE(surface.frames.empty());
  model.setPhase(DictationPhase::idle());
  // Once the pill has faded out, the region is empty.
  ASSERT_TRUE(waitFor([&] { return surface.frames.back().inputRegion.empty(); }));
}

TEST_F(HudOnSurface, ClicksOnTheSurfaceReachTheView) {
  FloatingHUDController hud(&engine, &model);
  hud.setSurface(&surface);
  model.setPhase(DictationPhase::done("Hallo Welt", 900, true));
  hud.show(HudPlacement::bottomCenter);
  spin(400);
  auto* pill = hud.window()->findChild<QQuickItem*>(QStringLiteral("hudPill"));
  ASSERT_TRUE(pill);
  QSignalSpy overview(&model, &HudModel::openOverviewRequested);
  click(surface, centreOf(pill));
  EXPECT_EQ(overview.count(), 1) << "the result's pill opens the overview";

  // A hands-free recording's dot stops it.
  model.setPhase(DictationPhase::recording(true));
  spin(400);
  auto* dot = hud.window()->findChild<QQuickItem*>(QStringLiteral("hudDot"));
  ASSERT_TRUE(dot);
  QSignalSpy stop(&model, &HudModel::stopRequested);
  click(surface, centreOf(dot));
  EXPECT_EQ(stop.count(), 1);

  // A surface the compositor refused takes no pictures and gets no clicks through.
  hud.hide();
  FakeHudSurface refusing;
  refusing.accept = false;
  hud.setSurface(&refusing);
  EXPECT_EQ(surface.sink, nullptr) << "the old surface no longer reaches the view";
  hud.show(HudPlacement::bottomCenter);
  spin(200);
  EXPECT_TRUE(refusing.frames.empty());
  EXPECT_EQ(refusing.presentedWhileHidden, 0);
  EXPECT_FALSE(hud.window()->isVisible());
}

}  // namespace
}  // namespace murvel
