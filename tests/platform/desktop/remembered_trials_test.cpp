#include "platform/desktop/remembered_trials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_mechanism_trials.h"

namespace murvel::desktop {
namespace {

TEST(RememberedTrials, AChoiceMadeAgainRunsOnlyTheKeyboardTrialAgain) {
  auto owned = std::make_unique<FakeMechanismTrials>(std::set<std::string>{"evdev", "remoteDesktop", "wlrDataControl"});
  FakeMechanismTrials* fake = owned.get();
  RememberedTrials trials(std::move(owned));
  const SessionInfo kde{SessionType::wayland, DesktopFamily::kde, "KDE"};

  const BackendChoice first = chooseBackends(kde, trials, {});
  EXPECT_EQ(first.hotkey, HotkeyBackend::none);
  const std::vector<std::string> firstTrials = fake->tried();
  EXPECT_EQ(std::count(firstTrials.begin(), firstTrials.end(), "evdev"), 0) << "not opted in: the keyboard is not tried";

  OptIns evdev;
  evdev.evdev = true;
  const BackendChoice second = chooseBackends(kde, trials, evdev);
  EXPECT_EQ(second.hotkey, HotkeyBackend::evdev);
  EXPECT_EQ(second.paste, first.paste);
  EXPECT_EQ(std::vector<std::string>(fake->tried().begin() + static_cast<std::ptrdiff_t>(firstTrials.size()),
                                     fake->tried().end()),
            std::vector<std::string>{"evdev"});

  chooseBackends(kde, trials, evdev);
  EXPECT_EQ(std::count(fake->tried().begin(), fake->tried().end(), "evdev"), 2) << "the devices are looked at again";
  EXPECT_EQ(fake->tried().size(), firstTrials.size() + 2);
}

}  // namespace
}  // namespace murvel::desktop
