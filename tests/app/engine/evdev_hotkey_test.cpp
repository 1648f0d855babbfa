// The evdev source under the hotkey manager: records written into scratch keyboards reach
// the decision table through the main loop, as the keyboards under /dev/input would.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/engine/global_hotkey_manager.h"
#include "app/ui/ui_test_support.h"
#include "platform/evdev/evdev_hotkey_source.h"
#include "platform/evdev/scratch_input.h"

namespace murvel {
namespace {

using Action = HotkeyAction;
using evdev::key;
using evdev::report;

struct Keyboards {
  evdev::ScratchInput input;
  GlobalHotkeyManager m{[this] {
    evdev::EvdevHotkeySource::Options o;
    o.folder = input.folder();
    o.isKeyboard = [](int) { return true; };  // pipes stand in for the device nodes
    return std::make_unique<evdev::EvdevHotkeySource>(o);
  }};
  std::vector<Action> actions;
  bool recording = false;

  Keyboards() {
    uitest::ensureGuiApplication();
    input.plug("event0");
    m.onAction = [this](Action a) {
      actions.push_back(a);
      recording = a.kind == HotkeyActionKind::startRecording;
    };
    m.isRecordingProvider = [this] { return recording; };
  }
  // Runs the main loop until `count` actions arrived, or a second passed.
  void waitFor(size_t count) {
    QElapsedTimer timer;
    timer.start();
    while (actions.size() < count && timer.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
};

TEST(EvdevHotkey, HoldDoubleTapAndEscapeFromTheKeyboards) {
  Keyboards k;
  k.m.setChoice(HotkeyChoice::rightOption);
  ASSERT_EQ(k.m.unavailableReason(), std::nullopt);

  k.input.send("event0", {key(KEY_RIGHTALT, 1, 1000), report(), key(KEY_RIGHTALT, 2, 1500), report(),
                          key(KEY_RIGHTALT, 0, 1600), report()});
  k.waitFor(2);
  EXPECT_EQ(k.actions, (std::vector<Action>{Action::start(false), Action::stop()}));

  // A double tap locks hands-free; Escape cancels, typing around it changes nothing.
  k.input.send("event0", {key(KEY_RIGHTALT, 1, 3000), key(KEY_RIGHTALT, 0, 3100), key(KEY_RIGHTALT, 1, 3300),
                          key(KEY_RIGHTALT, 0, 3350), key(KEY_A, 1, 3400), key(KEY_A, 0, 3450)});
  k.waitFor(5);
  EXPECT_EQ(k.actions, (std::vector<Action>{Action::start(false), Action::stop(), Action::start(false),
                                            Action::cancel(), Action::start(true)}));
  k.input.send("event0", {key(KEY_ESC, 1, 4000), key(KEY_ESC, 0, 4050)});
  k.waitFor(6);
  ASSERT_EQ(k.actions.size(), 6u);
  EXPECT_EQ(k.actions.back(), Action::cancel());
}

TEST(EvdevHotkey, CtrlAltSpaceTogglesFromTheKeyboards) {
  Keyboards k;
  k.m.setChoice(HotkeyChoice::optionSpace);
  ASSERT_EQ(k.m.unavailableReason(), std::nullopt);
  const std::vector<evdev::Record> chord = {key(KEY_LEFTCTRL, 1, 0), key(KEY_LEFTALT, 1, 10), key(KEY_SPACE, 1, 20),
                                            key(KEY_SPACE, 0, 90), key(KEY_LEFTALT, 0, 95), key(KEY_LEFTCTRL, 0, 99)};
  k.input.send("event0", chord);
  k.waitFor(1);
  k.input.send("event0", chord);
  k.waitFor(2);
  EXPECT_EQ(k.actions, (std::vector<Action>{Action::start(true), Action::stop()}));
}

}  // namespace
}  // namespace murvel
