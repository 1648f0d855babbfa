// The desktop opt-ins: read from the user's defaults at start, stored and handed on when
// the user changes one.
#include <gtest/gtest.h>

#include "app/services/user_defaults.h"
#include "state_fixture.h"

namespace murvel::testing {
namespace {

TEST(DesktopSetup, StoredOptInsReachTheBackendsAtStartAndOnEachChange) {
  StateHarness h([](const std::filesystem::path& folder) {
    UserDefaults(folder / "defaults.json").set(kWaylandMutterRemoteDesktopKey, true);
  });
  int changes = 0;
  QObject::connect(&h.state->settings(), &SettingsState::desktopSetupChanged, [&] { ++changes; });
  h.state->bootstrapIfNeeded();
  ASSERT_EQ(h.platform->appliedOptIns.size(), 1u);
  EXPECT_EQ(h.platform->appliedOptIns[0], (desktop::OptIns{false, true}));
  EXPECT_FALSE(h.state->settings().evdevHotkeyOptedIn());

  h.state->settings().setEvdevHotkeyOptedIn(true);
  EXPECT_TRUE(h.state->settings().evdevHotkeyOptedIn());
  EXPECT_TRUE(UserDefaults(h.folder / "defaults.json").boolean(kWaylandEvdevHotkeyKey));
  EXPECT_EQ(h.platform->appliedOptIns.back(), (desktop::OptIns{true, true}));
  EXPECT_EQ(changes, 1);
  // The same value again changes nothing.
  h.state->settings().setEvdevHotkeyOptedIn(true);
  EXPECT_EQ(h.platform->appliedOptIns.size(), 2u);
  EXPECT_EQ(changes, 1);

  h.state->settings().setEvdevHotkeyOptedIn(false);
  EXPECT_FALSE(UserDefaults(h.folder / "defaults.json").boolean(kWaylandEvdevHotkeyKey));
  EXPECT_EQ(h.platform->appliedOptIns.back(), (desktop::OptIns{false, true}));
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace murvel::testing
