#include "app/engine/compositor_binding_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/engine/global_hotkey_manager.h"
#include "app/state/shortcut_notifications.h"

namespace murvel {
namespace {

using Action = GlobalHotkeyManager::Action;
using namespace std::chrono_literals;

// The manager on a binding source whose clock the test sets; the bindings arrive as the
// Shortcuts interface posts them.
struct Bound {
  std::chrono::milliseconds now{0};
  GlobalHotkeyManager m{[this] { return std::make_unique<CompositorBindingSource>([this] { return now; }); }};
  std::vector<Action> actions;
  bool recording = false;

  explicit Bound(HotkeyChoice choice) {
    m.onAction = [this](Action a) {
      actions.push_back(a);
      recording = a.kind == GlobalHotkeyManager::ActionKind::startRecording;
    };
    m.isRecordingProvider = [this] { return recording; };
    m.setChoice(choice);
  }
  void binding(bool press, int ms) {
    now = std::chrono::milliseconds(ms);
    ShortcutNotifications::instance().postHotkey(press);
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

TEST(CompositorBindings, SwayLinesPerChoiceWithTheQuotedPath) {
  struct Case {
    HotkeyChoice choice;
    std::string executable;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {HotkeyChoice::rightOption,
       "/usr/bin/murvel",
       {"bindcode --no-repeat 108 exec '/usr/bin/murvel' --hotkey-pressed",
        "bindcode --release 108 exec '/usr/bin/murvel' --hotkey-released"}},
      {HotkeyChoice::fnKey,
       "/usr/bin/murvel",
       {"bindcode --no-repeat 105 exec '/usr/bin/murvel' --hotkey-pressed",
        "bindcode --release 105 exec '/usr/bin/murvel' --hotkey-released"}},
      {HotkeyChoice::rightCommand,
       "/opt/My Apps/murvel",
       {"bindcode --no-repeat 134 exec '/opt/My Apps/murvel' --hotkey-pressed",
        "bindcode --release 134 exec '/opt/My Apps/murvel' --hotkey-released"}},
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
