#include "platform/desktop/app_id.h"

#include <gtest/gtest.h>

namespace murvel::desktop {
namespace {

TEST(AppID, FromTheApplicationUnitOfTheProcess) {
  struct Case {
    const char* cgroup;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      // GNOME's launcher, a scope with the process number
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.TextEditor-4711.scope\n",
       "org.gnome.TextEditor"},
      // a dash inside the desktop id, escaped by systemd
      {"0::/user.slice/user@1000.service/app.slice/app-gnome-gnome\\x2dterminal-12.scope\n", "gnome-terminal"},
      // a service with a random suffix (KDE), and one without a launcher
      {"0::/user.slice/user@1000.service/app.slice/app-org.kde.dolphin@0a1b2c.service\n", "org.kde.dolphin"},
      {"0::/user.slice/user@1000.service/app.slice/app-firefox-99.scope\n", "firefox"},
      // flatpak's launcher
      {"0::/user.slice/user@1000.service/app.slice/app-flatpak-org.mozilla.firefox-3141.scope\n",
       "org.mozilla.firefox"},
      // the legacy hierarchy's lines before the unified one
      {"1:name=systemd:/user.slice/user@1000.service/app.slice/app-gnome-org.gnome.Nautilus-8.scope\n"
       "0::/user.slice/user@1000.service/app.slice/app-gnome-org.gnome.Nautilus-8.scope\n",
       "org.gnome.Nautilus"},
      // no application unit: a session scope, the app slice itself, a terminal's shell
      {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
      {"0::/user.slice/user@1000.service/app.slice/dbus.service\n", std::nullopt},
      {"0::/user.slice/user@1000.service/app.slice\n", std::nullopt},
      {"0::/\n", std::nullopt},
      {"", std::nullopt},
      {"0::/user.slice/user@1000.service/app.slice/app-.scope\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(appIDFromCgroup(c.cgroup), c.id) << c.cgroup;
}

TEST(AppID, ProcessWithoutApplicationUnitKeepsItsOwnName) {
  EXPECT_EQ(appIDOfProcess(0, "murvel_test_window"), "murvel_test_window");
  EXPECT_EQ(appIDOfProcess(-1, "qt"), "qt");
}

}  // namespace
}  // namespace murvel::desktop
