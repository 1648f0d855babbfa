// The HUD on headless Mutter (GNOME's compositor, which has no layer shell): the helper
// process shows it on Mutter's XWayland, and the native Wayland window keeps the keyboard
// focus while it appears, changes and goes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/ui/hud_helper.h"
#include "app/ui/hud_model.h"
#include "system/desktop/test_window_process.h"
#include "system/gui_application.h"
#include "system/wayland/mutter_session.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;

// Sets an environment variable for the scope, and puts the old value back.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(MutterHud, HelperHudOnXwaylandLeavesTheFocusWithTheWaylandWindow) {
  using testing::MutterSession;
  MURVEL_REQUIRE(MutterSession::missingPrograms(MutterSession::Bus::own));
  MutterSession mutter(MutterSession::Bus::own);
  ASSERT_TRUE(mutter.running()) << "headless mutter with its XWayland did not start";
  systemtest::guiApplication();

  std::optional<testing::TestWindowProcess> window;
  {
    ScopedEnv platform("QT_QPA_PLATFORM", "wayland");
    ScopedEnv runtime("XDG_RUNTIME_DIR", mutter.runtimeDir());
    ScopedEnv display("WAYLAND_DISPLAY", mutter.waylandDisplay());
    window.emplace("Wayland-Ziel");
  }
  ASSERT_TRUE(window->waitForLine("READY", 15s));
  ASSERT_TRUE(testing::waitUntil([&] { return window->lastFocus(50ms) == std::optional<bool>(true); }, 5s))
      << "the window did not get the focus to begin with";

  HudModel model;
  model.setContext({"Wayland-Ziel", "Standard", false, ""});
  model.setPhase(DictationPhase::recording(false));
  qint64 pid = 0;
  {
    // The helper goes to Mutter's XWayland, as the application's would on GNOME.
    ScopedEnv display("DISPLAY", mutter.xDisplay());
    ScopedEnv cookie("XAUTHORITY", mutter.xAuthority());
    HudHelperLink link(&model, QStringLiteral(MURVEL_BINARY_DIR "/bin/murvel"));
    int shown = 0;
    QObject::connect(&link, &HudHelperLink::shown, [&] { ++shown; });
    ASSERT_TRUE(link.show(HudPlacement::bottomCenter));
    pid = link.helperPid();
    ASSERT_TRUE(testing::waitUntil([&] { return shown > 0; }, 10s)) << "the helper's HUD did not appear";
    EXPECT_EQ(window->lastFocus(1000ms), std::optional<bool>(true)) << "the HUD took the focus";

    for (int i = 0; i < 5; ++i) {
      model.setSpectrumBars(QList<float>(28, 0.2f * static_cast<float>(i)));
      testing::spinEvents(40ms);
    }
    model.setPhase(DictationPhase::done("Hallo Welt", 900, true));
    link.show(HudPlacement::topNotch);
    EXPECT_EQ(window->lastFocus(800ms), std::optional<bool>(true)) << "the HUD took the focus when it changed";
    link.hide();
    EXPECT_EQ(window->lastFocus(500ms), std::optional<bool>(true));
  }
  EXPECT_TRUE(testing::waitUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 3s))
      << "the helper did not end with its link";
}

}  // namespace
}  // namespace murvel
