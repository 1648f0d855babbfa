// The HUD on headless sway: a layer-shell surface in the overlay layer shows the HUD's
// picture at the bottom centre of the output, while the native Wayland window the user
// types in stays the focused one and keeps receiving the typed text, through changes of
// the HUD and until it is hidden.
#include <QImage>
#include <QQmlEngine>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/ui/floating_hud_controller.h"
#include "app/ui/hud_model.h"
#include "app/ui/ui_types.h"
#include "platform/wayland/layer_shell_hud.h"
#include "platform/wayland/wlr_backends.h"
#include "system/desktop/test_window_process.h"
#include "system/gui_application.h"
#include "system/wayland/sway_client.h"
#include "system/wayland/sway_session.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The output as the compositor shows it.
QImage screenshot(testing::SwaySession& sway, const std::string& name) {
  const fs::path file = fs::temp_directory_path() / ("murvel-sway-hud-" + std::to_string(::getpid()) + "-" + name + ".png");
  if (sway.run({"grim", file.string()}) != 0) return {};
  QImage image(QString::fromStdString(file.string()));
  fs::remove(file);
  return image;
}

bool dark(QRgb c) { return qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80; }

TEST(SwayHud, LayerSurfaceShowsWhileTheTypedTextKeepsGoingToTheFocusedWindow) {
  MURVEL_REQUIRE(testing::SwaySession::missingPrograms({{"wtype", "wtype"}, {"grim", "grim"}}));
  testing::SwaySession sway("");
  ASSERT_TRUE(sway.running()) << "headless sway did not start";
  systemtest::guiApplication();
  sway.useFromThisProcess();

  using testing::SwayClient;
  SwayClient wlr(SwayClient::virtualKeyboard | SwayClient::foreignToplevel, SwayClient::Events::neverRead);
  ASSERT_EQ(wlr.failure(), "");
  wayland::ForeignToplevelWindowInfo frontmost(*wlr);

  ::setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Wayland-Ziel");
  ::unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  window.send("focus text");
  auto focusedOnWindow = [&] {
    auto front = frontmost.frontmostWindow();
    return front && front->title == std::optional<std::string>("Wayland-Ziel");
  };
  ASSERT_TRUE(testing::waitUntil(focusedOnWindow, 5s)) << "the window did not get the focus to begin with";
  testing::spinEvents(300ms);
  const QImage before = screenshot(sway, "before");
  ASSERT_EQ(before.size(), QSize(1280, 720));

  auto surface = wayland::LayerShellHud::connect();
  ASSERT_TRUE(surface);
  ASSERT_TRUE(surface->tryLayerShell());
  QSocketNotifier notifier(surface->fd(), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] { surface->dispatch(); });

  QQmlEngine engine;
  registerUiTypes(engine);
  HudModel model;
  FloatingHUDController hud(&engine, &model);
  ASSERT_TRUE(hud.window());
  hud.setSurface(surface.get());
  model.setContext({"Wayland-Ziel", "Standard", false, ""});
  model.setPhase(DictationPhase::recording(false));
  hud.show(HudPlacement::bottomCenter);
  ASSERT_TRUE(testing::waitUntil([&] { return surface->mapped(); }, 5s)) << "the HUD surface was not mapped";
  EXPECT_EQ(surface->configuredWidth(), 404);
  EXPECT_EQ(surface->configuredHeight(), 74);
  testing::spinEvents(600ms);

  // The pill in the middle of the panel, 24 above the output's bottom edge; the corners
  // of the panel beside it stay as they were.
  const QPoint pillMiddle(640, 720 - 24 - 37);
  const QPoint panelCorner(640 - 202 + 1, 720 - 24 - 74 + 1);
  const QImage shown = screenshot(sway, "shown");
  ASSERT_EQ(shown.size(), QSize(1280, 720));
  EXPECT_TRUE(dark(shown.pixel(pillMiddle))) << std::hex << shown.pixel(pillMiddle);
  EXPECT_FALSE(dark(before.pixel(pillMiddle))) << "the window below is light";
  EXPECT_EQ(shown.pixel(panelCorner), before.pixel(panelCorner));

  // Typing goes on into the window, before and after the HUD changes.
  EXPECT_TRUE(focusedOnWindow()) << "the HUD took the focus";
  ASSERT_EQ(sway.run({"wtype", "hallo"}), 0);
  EXPECT_EQ(window.waitForLine("TEXT:hallo", 5s), std::optional<std::string>(""));
  model.setPhase(DictationPhase::done("Hallo Welt", 900, true));
  testing::spinEvents(400ms);
  EXPECT_TRUE(focusedOnWindow()) << "the HUD took the focus when it changed";
  ASSERT_EQ(sway.run({"wtype", " welt"}), 0);
  EXPECT_EQ(window.waitForLine("TEXT:hallo welt", 5s), std::optional<std::string>(""));

  // Hidden, the output shows the window again.
  hud.hide();
  testing::spinEvents(400ms);
  const QImage after = screenshot(sway, "after");
  ASSERT_EQ(after.size(), QSize(1280, 720));
  EXPECT_EQ(after.pixel(pillMiddle), before.pixel(pillMiddle));
  EXPECT_TRUE(focusedOnWindow());
}

}  // namespace
}  // namespace murvel
