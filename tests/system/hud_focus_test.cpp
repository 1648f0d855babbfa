// The HUD appears above a focused text field and changes while the user types, and the
// field keeps the keyboard focus throughout: the window manager's active window, the X
// input focus and Qt's focus stay with the field, and typed keys still reach it.
#include <QApplication>
#include <QLineEdit>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <functional>

#include <gtest/gtest.h>

#include "app/ui/floating_hud_controller.h"
#include "app/ui/hud_model.h"
#include "app/ui/ui_types.h"
#include "gui_application.h"
#include "x11_tools.h"

namespace murvel {
namespace {

using systemtest::activeWindow;
using systemtest::run;
using systemtest::spin;

bool waitFor(const std::function<bool()>& condition, int ms = 5000) { return systemtest::waitFor(condition, ms); }

quint64 inputFocus() {
  return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).toULongLong();
}

class HudFocus : public ::testing::Test {
protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test-env)";
    systemtest::guiApplication();
  }
};

TEST_F(HudFocus, TextFieldKeepsTheFocusWhileTheHudShowsAndUpdates) {
  QLineEdit field;
  field.setWindowTitle(QStringLiteral("target"));
  field.resize(400, 40);
  field.move(100, 100);
  field.show();
  field.activateWindow();
  field.setFocus();
  const quint64 fieldWindow = field.winId();
  ASSERT_TRUE(waitFor([&] { return activeWindow() == fieldWindow && field.hasFocus(); }))
      << "the text field did not get the focus to begin with";

  QQmlEngine engine;
  registerUiTypes(engine);
  HudModel model;
  FloatingHUDController hud(&engine, &model);
  ASSERT_TRUE(hud.window());

  auto expectFocusOnField = [&](const char* step) {
    EXPECT_EQ(activeWindow(), fieldWindow) << step;
    EXPECT_EQ(inputFocus(), fieldWindow) << step;
    EXPECT_EQ(QGuiApplication::focusWindow(), field.windowHandle()) << step;
    EXPECT_TRUE(field.hasFocus()) << step;
  };

  model.setContext({"target", "Standard", false, ""});
  model.setPhase(DictationPhase::recording(false));
  hud.show(HudPlacement::bottomCenter);
  ASSERT_TRUE(waitFor([&] { return hud.window()->isExposed(); })) << "the HUD did not appear";
  spin(300);
  expectFocusOnField("after showing");

  // Placed at the bottom centre of the screen it is on.
  const QRect available = hud.window()->screen()->availableGeometry();
  EXPECT_EQ(hud.window()->geometry(), hudPanelFrame(available, HudPlacement::bottomCenter));

  // The window manager sees a window that takes no input and stays above.
  const QString props = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(hud.window()->winId()),
                                                      QStringLiteral("WM_HINTS"), QStringLiteral("_NET_WM_STATE"),
                                                      QStringLiteral("_NET_WM_DESKTOP")});
  EXPECT_TRUE(props.contains(QStringLiteral("Client accepts input or input focus: False"))) << props.toStdString();
  EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << props.toStdString();
  // On every workspace, out of the task bar and the pager.
  EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) << props.toStdString();
  EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"))) << props.toStdString();
  EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"))) << props.toStdString();
  // Translucent: a visual with an alpha channel, so the corners around the pill stay clear
  // under a compositor.
  const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(hud.window()->winId())});
  EXPECT_TRUE(info.contains(QStringLiteral("Depth: 32"))) << info.toStdString();

  // Updates while the user types.
  for (int i = 0; i < 10; ++i) {
    model.setSpectrumBars(QList<float>(28, 0.1f * static_cast<float>(i)));
    model.setRecordingElapsed(i * 0.4);
    spin(30);
  }
  run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                                  QStringLiteral("hallo")});
  ASSERT_TRUE(waitFor([&] { return field.text() == QStringLiteral("hallo"); }, 3000))
      << "typed: " << field.text().toStdString();
  expectFocusOnField("while recording");

  model.setPhase(DictationPhase::transcribing());
  spin(100);
  model.setPhase(DictationPhase::done("Hallo Welt.", 900, true));
  spin(100);
  model.setPhase(DictationPhase::learnSuggestion("welt", "Welt"));
  hud.show(HudPlacement::topNotch);  // shown again, now below the top edge
  spin(300);
  EXPECT_EQ(hud.window()->geometry(), hudPanelFrame(available, HudPlacement::topNotch));
  run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                                  QStringLiteral(" welt")});
  EXPECT_TRUE(waitFor([&] { return field.text() == QStringLiteral("hallo welt"); }, 3000))
      << "typed: " << field.text().toStdString();
  expectFocusOnField("after the result");

  hud.hide();
  spin(200);
  EXPECT_FALSE(hud.window()->isVisible());
  expectFocusOnField("after hiding");
}

}  // namespace
}  // namespace murvel
