// The HUD on headless KWin: a layer-shell surface in the overlay layer shows the HUD at
// the bottom centre of the output, while the native Wayland window the user types in
// keeps the keyboard focus (it reports every change) and keeps receiving the typed keys,
// through changes of the HUD and until it is hidden.
#include <QQmlEngine>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/ui/floating_hud_controller.h"
#include "app/ui/hud_model.h"
#include "app/ui/ui_types.h"
#include "platform/wayland/layer_shell_hud.h"
#include "system/desktop/test_window_process.h"
#include "system/gui_application.h"
#include "system/wayland/kwin_session.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;

TEST(KWinHud, LayerSurfaceShowsWhileTheWindowKeepsTheFocusAndTheTypedKeys) {
  MURVEL_REQUIRE(testing::KWinSession::missingPrograms());
  testing::KWinSession kwin;
  ASSERT_TRUE(kwin.running()) << "headless KWin or its portals did not start";
  systemtest::guiApplication();
  kwin.useFromThisProcess();

  ::setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Wayland-Ziel");
  ::unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  ASSERT_TRUE(kwin.activate("Wayland-Ziel"));
  window.send("focus text");
  ASSERT_TRUE(testing::waitUntil([&] { return window.lastFocus(50ms) == std::optional<bool>(true); }, 5s))
      << "the window did not get the focus to begin with";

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
  EXPECT_EQ(window.lastFocus(800ms), std::optional<bool>(true)) << "the HUD took the focus";

  // Typing goes on into the window, before and after the HUD changes (KEY_H, KEY_I).
  ASSERT_EQ(kwin.keys({"+35", "-35"}), 0);
  EXPECT_EQ(window.waitForLine("TEXT:h", 5s), std::optional<std::string>(""));
  model.setPhase(DictationPhase::done("Hallo Welt", 900, true));
  EXPECT_EQ(window.lastFocus(600ms), std::optional<bool>(true)) << "the HUD took the focus when it changed";
  ASSERT_EQ(kwin.keys({"+23", "-23"}), 0);
  EXPECT_EQ(window.waitForLine("TEXT:hi", 5s), std::optional<std::string>(""));

  hud.hide();
  EXPECT_TRUE(testing::waitUntil([&] { return !surface->mapped(); }, 2s)) << "the HUD stayed";
  EXPECT_EQ(window.lastFocus(500ms), std::optional<bool>(true));
}

}  // namespace
}  // namespace murvel
