// The hotkey on sway: the configuration lines the application gives bind the keys to its
// switches, sway runs them on a key press from a virtual keyboard, and the running
// instance's hotkey, on the compositor-binding source, starts and stops a dictation; a hold
// that another key interrupts (AltGr+Q) is cancelled, though sway runs no release binding.
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/engine/compositor_binding_source.h"
#include "app/engine/global_hotkey_manager.h"
#include "app/services/shortcut_notifications.h"
#include "app/shell/bus_service.h"
#include "app/shell/shortcuts_adaptor.h"
#include "system/desktop/test_window_process.h"
#include "system/gui_application.h"
#include "system/wayland/sway_session.h"

namespace murvel {
namespace {

using Action = HotkeyAction;
using namespace std::chrono_literals;

TEST(SwayBindings, TheLinesGivenDriveTheRunningInstance) {
  MURVEL_REQUIRE(testing::SwaySession::missingPrograms({{"wtype", "wtype"}}));
  const std::string exe = MURVEL_BINARY_DIR "/bin/murvel";
  // The lines of both kinds of hotkey; this process's bus connection lasts one session.
  std::string config;
  for (HotkeyChoice choice : {HotkeyChoice::optionSpace, HotkeyChoice::rightOption}) {
    for (const auto& line : CompositorBindingSource::swayConfigLines(choice, exe)) config += line + "\n";
  }
  testing::SwaySession sway(config);
  ASSERT_TRUE(sway.running()) << "headless sway did not start";
  // This process serves the instance on the session's bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", sway.busAddress().c_str(), 1);
  systemtest::guiApplication();
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

  ShortcutNotifications notifications;
  MurvelBusService bus;
  new ShortcutsAdaptor(bus.object(), notifications);
  ASSERT_EQ(bus.claim(), MurvelBusService::Claim::owned);
  GlobalHotkeyManager hotkey([&] { return std::make_unique<CompositorBindingSource>(notifications); });
  std::vector<Action> actions;
  bool recording = false;
  hotkey.onAction = [&](Action a) {
    actions.push_back(a);
    recording = a.kind == HotkeyActionKind::startRecording;
  };
  hotkey.isRecordingProvider = [&] { return recording; };
  hotkey.setChoice(HotkeyChoice::optionSpace);

  // A headless seat gains its keyboard with the first virtual keyboard, whose first keys
  // are lost: one plain key first.
  ASSERT_EQ(sway.run({"wtype", "-k", "Shift_L"}), 0);
  const std::vector<std::string> combo = {"wtype", "-M", "ctrl", "-M", "alt", "-k", "space", "-m", "alt", "-m", "ctrl"};
  ASSERT_EQ(sway.run(combo), 0);
  EXPECT_TRUE(testing::waitUntil([&] { return actions.size() >= 1; }, 10s));
  ASSERT_EQ(sway.run(combo), 0);
  EXPECT_TRUE(testing::waitUntil([&] { return actions.size() >= 2; }, 10s));
  EXPECT_EQ(actions, (std::vector<Action>{Action::start(true), Action::stop()}));

  // Right Alt (evdev 100, keycode 108) is AltGr on the German layout, Q is 16: "@". sway
  // runs no release binding for it; the hold ends all the same.
  hotkey.setChoice(HotkeyChoice::rightOption);
  actions.clear();
  const std::string keys = MURVEL_BINARY_DIR "/bin/sway_keys";
  ASSERT_EQ(sway.run({keys, "de", "+42", "-42", "w300", "+100", "w100", "+16", "w50", "-16", "w50", "-100"}), 0);
  ASSERT_TRUE(testing::waitUntil([&] { return actions.size() >= 2; }, 15s)) << "the recording runs on";
  EXPECT_EQ(actions, (std::vector<Action>{Action::start(false), Action::cancel()}));

  // A hold of 4 s alone stays a hold, past the wait for the first repeat.
  actions.clear();
  ASSERT_EQ(sway.run({keys, "de", "+100", "w4000", "-100"}), 0);
  ASSERT_TRUE(testing::waitUntil([&] { return actions.size() >= 2; }, 15s));
  EXPECT_EQ(actions, (std::vector<Action>{Action::start(false), Action::stop()}));
}

}  // namespace
}  // namespace murvel
