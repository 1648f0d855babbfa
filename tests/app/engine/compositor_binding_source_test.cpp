#include "app/engine/compositor_binding_source.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/engine/global_hotkey_manager.h"
#include "app/services/shortcut_notifications.h"

namespace murvel {
namespace {

using Action = HotkeyAction;
using namespace std::chrono_literals;

// The manager on a binding source whose clock the test sets; the bindings arrive as the
// Shortcuts interface posts them.
struct Bound {
  std::chrono::milliseconds now{0};
  // Timers by when they are due.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  CompositorBindingSource::KeyRepeat repeat;
  ShortcutNotifications notifications;
  GlobalHotkeyManager m{[this] {
    return std::make_unique<CompositorBindingSource>(
        notifications, [this] { return now; },
        [this](std::chrono::milliseconds delay, std::function<void()> fn) { timers.emplace_back(now + delay, fn); },
        repeat);
  }};
  std::vector<Action> actions;
  bool recording = false;

  explicit Bound(HotkeyChoice choice) {
    m.onAction = [this](Action a) {
      actions.push_back(a);
      recording = a.kind == HotkeyActionKind::startRecording;
    };
    m.isRecordingProvider = [this] { return recording; };
    m.setChoice(choice);
  }
  // Runs the timers due by `ms` first, as the event loop would.
  void at(int ms) {
    now = std::chrono::milliseconds(ms);
    for (size_t i = 0; i < timers.size(); ++i) {
      if (timers[i].first <= now && timers[i].second) std::exchange(timers[i].second, nullptr)();
    }
  }
  void binding(bool press, int ms) {
    at(ms);
    notifications.postHotkey(press);
  }
  void held(int ms) {
    at(ms);
    notifications.postHotkeyHeld();
  }
};

TEST(CompositorBindings, PressAndReleaseDriveHoldAndDoubleTap) {
  Bound b(HotkeyChoice::rightOption);
  EXPECT_FALSE(b.m.unavailableReason().has_value());
  b.binding(true, 0);
  b.binding(true, 40);  // a binding without --no-repeat repeats while held
  b.binding(false, 400);
  EXPECT_EQ(b.actions, (std::vector<Action>{Action::start(false), Action::stop()}));

  b.actions.clear();
  b.binding(true, 1000);
  b.binding(false, 1100);  // quick tap: cancel
  b.binding(true, 1300);   // second tap: hands-free
  b.binding(false, 1350);
  b.binding(true, 3000);  // next press stops
  EXPECT_EQ(b.actions, (std::vector<Action>{Action::start(false), Action::cancel(), Action::start(true),
                                            Action::stop()}));
}

TEST(CompositorBindings, RepeatsThatStopWithoutAReleaseEndTheHoldAsACombination) {
  // sway repeats the press binding every 40 ms after 600 ms while the key is held alone,
  // and runs no release binding when another key went down meanwhile.
  struct Case {
    const char* name;
    std::vector<std::pair<char, int>> calls;  // 'h'eld, 'r'elease, or just time passing
    std::vector<Action> expected;
  };
  const Case cases[] = {
      // repeats late on a busy machine
      {"a hold of 3 s",
       {{'h', 0}, {'h', 600}, {'h', 1500}, {'h', 2900}, {'r', 3000}, {'-', 9000}},
       {Action::start(false), Action::stop()}},
      {"a quick tap", {{'h', 0}, {'r', 150}, {'-', 9000}}, {Action::start(false), Action::cancel()}},
      // AltGr+Q: no repeat, no release
      {"AltGr+Q, 2 s later", {{'h', 0}, {'-', 2000}}, {Action::start(false)}},
      {"AltGr+Q", {{'h', 0}, {'-', 2200}}, {Action::start(false), Action::cancel()}},
      {"a key after a second of holding",
       {{'h', 0}, {'h', 600}, {'h', 1000}, {'-', 2600}},
       {Action::start(false), Action::cancel()}},
      // a hold after the combination is a new one
      {"AltGr+Q, then a hold",
       {{'h', 0}, {'-', 2200}, {'h', 5000}, {'h', 5600}, {'r', 6000}},
       {Action::start(false), Action::cancel(), Action::start(false), Action::stop()}},
  };
  for (const auto& c : cases) {
    Bound b(HotkeyChoice::rightOption);
    for (auto [what, ms] : c.calls) {
      if (what == 'h') b.held(ms);
      else if (what == 'r') b.binding(false, ms);
      else b.at(ms);
    }
    EXPECT_EQ(b.actions, c.expected) << c.name;
  }

  // Without key repeat nothing can be told: the hold runs until its release.
  Bound still(HotkeyChoice::rightOption);
  still.repeat.rate = 0;
  still.m.renewSource();
  still.held(0);
  still.at(20000);
  still.binding(false, 21000);
  EXPECT_EQ(still.actions, (std::vector<Action>{Action::start(false), Action::stop()}));
}

TEST(CompositorBindings, CtrlAltSpaceTogglesOnPressOnly) {
  Bound b(HotkeyChoice::optionSpace);
  b.binding(true, 0);
  b.binding(false, 50);
  b.binding(true, 2000);
  b.binding(false, 2050);
  EXPECT_EQ(b.actions, (std::vector<Action>{Action::start(true), Action::stop()}));
}

TEST(CompositorBindings, NothingArrivesOnceStopped) {
  Bound b(HotkeyChoice::rightOption);
  b.m.removeMonitors();
  b.binding(true, 0);
  b.binding(false, 500);
  EXPECT_TRUE(b.actions.empty());
  b.m.start();
  b.binding(true, 1000);
  EXPECT_EQ(b.actions, std::vector<Action>{Action::start(false)});
}

// Each source hears the bindings of the notifications it was given, and no other's.
TEST(CompositorBindings, TwoSourcesHearOnlyTheirOwnNotifications) {
  Bound first(HotkeyChoice::optionSpace);
  Bound second(HotkeyChoice::optionSpace);
  first.binding(true, 0);
  EXPECT_EQ(first.actions, std::vector<Action>{Action::start(true)});
  EXPECT_TRUE(second.actions.empty());
  second.binding(true, 2000);  // would stop the first's hands-free dictation
  EXPECT_EQ(first.actions, std::vector<Action>{Action::start(true)});
  EXPECT_EQ(second.actions, std::vector<Action>{Action::start(true)});
}

TEST(CompositorBindings, SwayLinesPerChoiceWithTheQuotedPath) {
  struct Case {
    HotkeyChoice choice;
    std::string executable;
    std::vector<std::string> expect;
  };
  const std::string held =
      "dbus-send --session --type=method_call --dest=app.murvel.Murvel /app/murvel/Murvel "
      "app.murvel.Murvel.Shortcuts.HotkeyHeld";
  const Case cases[] = {
      {HotkeyChoice::rightOption,
       "/usr/bin/murvel",
       {"bindcode 108 exec " + held, "bindcode --release 108 exec '/usr/bin/murvel' --hotkey-released"}},
      {HotkeyChoice::fnKey,
       "/usr/bin/murvel",
       {"bindcode 105 exec " + held, "bindcode --release 105 exec '/usr/bin/murvel' --hotkey-released"}},
      {HotkeyChoice::rightCommand,
       "/opt/My Apps/murvel",
       {"bindcode 134 exec " + held, "bindcode --release 134 exec '/opt/My Apps/murvel' --hotkey-released"}},
      {HotkeyChoice::optionSpace,
       "/home/o'neil/bin/murvel; rm -rf ~",
       {"bindsym --no-repeat Ctrl+Mod1+space exec '/home/o'\\''neil/bin/murvel; rm -rf ~' --hotkey-pressed"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompositorBindingSource::swayConfigLines(c.choice, c.executable), c.expect) << c.executable;
  }
}

}  // namespace
}  // namespace murvel
