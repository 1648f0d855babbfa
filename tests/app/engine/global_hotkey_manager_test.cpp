/*
 * Feeds key events with made-up times into the hotkey manager and compares the start, stop and
 * cancel actions that come out. Events enter either directly as presses and releases of the
 * hotkey, or as raw X11 keys through the translator, which picks out the hotkey and drops strokes
 * the program typed itself. Actions set a recording flag that the manager asks for at the next
 * event, so each decision builds on the one before. The ledger of synthetic strokes is shared by
 * the process, so a test that activates it has to switch it off again. The last tests cover
 * replacing the event source and the ledger alone.
 */
#include "app/engine/global_hotkey_manager.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <vector>

#include "app/engine/x11_services.h"
#include "app/services/shortcut_notifications.h"
#include "fakes/counting_hotkey_source.h"
#include "platform/x11/hotkey_source.h"

namespace murvel {
namespace {

using Action = HotkeyAction;
using Time = GlobalHotkeyManager::Time;

// A manager without a running monitor, plus a translator in front of it. `press()` and `release()`
// skip the translator; `raw()` goes through it and is needed wherever keycodes, other keys,
// repeats or XTest strokes matter.
struct Harness {
  ShortcutNotifications notifications;
  GlobalHotkeyManager m{notifications};
  x11::HotkeyKeyTranslator translator{&syntheticKeyLedger()};  // the X11 source's half
  std::vector<Action> actions;
  bool recording = false;
  bool withProvider = true;

  explicit Harness(HotkeyChoice choice = HotkeyChoice::rightOption, bool provider = true) {
    // Captures `this`, as does the provider below, so a Harness must not be copied or moved.
    m.onAction = [this](Action a) {
      actions.push_back(a);
      // The state follows the actions, as the application state would.
      if (a.kind == HotkeyActionKind::startRecording) recording = true;
      else recording = false;
    };
    if (provider) m.isRecordingProvider = [this] { return recording; };
    m.setChoice(choice);
    m.removeMonitors();  // decisions only; no X connection
    // The translator is separate from the manager and must be given the key of the same choice, or
    // raw events would be matched against the wrong key.
    translator.setKey(GlobalHotkeyManager::keyOf(choice));
  }
  void press(int ms) { m.handleFlagsChanged(true, Time(ms)); }
  void release(int ms) { m.handleFlagsChanged(false, Time(ms)); }
  void raw(unsigned keycode, unsigned long keysym, bool press, int ms, bool repeat = false, bool xtest = false) {
    rawAt(keycode, keysym, press, static_cast<unsigned long>(ms), repeat, xtest);
  }
  // Takes the time as `unsigned long` because server times near the 32-bit wrap, such as
  // 0xFFFFFF00, do not fit the `int` of `raw()`.
  void rawAt(unsigned keycode, unsigned long keysym, bool press, unsigned long t, bool repeat = false,
             bool xtest = false) {
    translator.feed({keycode, keysym, press, repeat, xtest, t}, m);
  }
};

// A hold of 200 ms is a quick tap and cancels, one of 260 ms stops. The double-tap gap counts from
// the release of the tap: released at 200, a press at 580 is 380 ms later and starts hands-free,
// one at 590 does not. Hands-free ignores the release at 700 and ends with the press at 2000.
TEST(GlobalHotkey, HoldDoubleTapAndHandsFree) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, int>> events;  // press?, time
    std::vector<Action> expected;
  };
  const Case cases[] = {
      {"hold 0.3 s", {{true, 0}, {false, 300}}, {Action::start(false), Action::stop()}},
      {"hold 0.26 s is not quick", {{true, 0}, {false, 260}}, {Action::start(false), Action::stop()}},
      {"quick tap cancels", {{true, 0}, {false, 200}}, {Action::start(false), Action::cancel()}},
      {"second press 0.38 s after the tap starts hands-free",
       {{true, 0}, {false, 200}, {true, 580}, {false, 700}, {true, 2000}},
       {Action::start(false), Action::cancel(), Action::start(true), Action::stop()}},
      {"0.39 s is too late for a double tap",
       {{true, 0}, {false, 200}, {true, 590}},
       {Action::start(false), Action::cancel(), Action::start(false)}},
      {"press without release is ignored", {{true, 0}, {true, 100}}, {Action::start(false)}},
      {"release without press is ignored", {{false, 100}}, {}},
  };
  for (const auto& c : cases) {
    Harness h;
    for (auto [isPress, t] : c.events) {
      if (isPress) h.press(t);
      else h.release(t);
    }
    EXPECT_EQ(h.actions, c.expected) << c.name;
  }
}

// A press during a running recording starts nothing, but its release still ends the recording by
// the usual rule: stop after 300 ms, cancel after 100 ms.
TEST(GlobalHotkey, RecordingStartedElsewhere) {
  Harness held;
  held.recording = true;  // started from the menu
  held.press(0);
  EXPECT_TRUE(held.actions.empty());
  held.release(300);
  EXPECT_EQ(held.actions, std::vector<Action>{Action::stop()});

  Harness tapped;
  tapped.recording = true;
  tapped.press(0);
  tapped.release(100);
  EXPECT_EQ(tapped.actions, std::vector<Action>{Action::cancel()});
}

// The action itself changes the answer: after a start the provider returns true. A second question
// within the same event could therefore contradict the first, so there must be exactly one.
TEST(GlobalHotkey, AsksWhetherItRecordsOncePerEventBeforeChangingState) {
  Harness h;
  int asked = 0;
  h.m.isRecordingProvider = [&] {
    ++asked;
    return h.recording;
  };
  h.press(0);
  EXPECT_EQ(asked, 1);
  h.release(300);
  EXPECT_EQ(asked, 2);
  h.m.handleKeyDown({true, false, false}, Time(400));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(h.actions, (std::vector<Action>{Action::start(false), Action::stop()}));
}

// With no provider the manager takes it that nothing is recording, so releases and Escape have
// nothing to end and each new press starts again. The Harness flag is set, but the manager cannot
// see it.
TEST(GlobalHotkey, WithoutProviderPressesStartAndNothingElse) {
  Harness h(HotkeyChoice::rightOption, false);
  h.press(0);
  h.release(500);
  h.press(1000);
  h.release(1100);
  h.m.handleKeyDown({true, false, false}, Time(1200));
  EXPECT_EQ(h.actions, (std::vector<Action>{Action::start(false), Action::start(false)}));
}

// Clearing forgets the key being held, not the time of the last quick tap. Only a new choice drops
// that too, even when it is the same choice again.
TEST(GlobalHotkey, ClearHoldStateKeepsTheQuickTap) {
  Harness h;
  h.press(0);
  h.release(100);  // quick tap: cancel, lastQuickTapAt 100
  h.press(200);    // hands-free start
  h.m.clearHoldState();
  EXPECT_FALSE(h.m.modifierDown());
  h.release(300);  // the release of the cleared press is ignored
  EXPECT_EQ(h.actions, (std::vector<Action>{Action::start(false), Action::cancel(), Action::start(true)}));
  // Reset by hand, because no stop or cancel followed the hands-free start.
  h.recording = false;
  h.m.clearHoldState();
  // 900 ms after the quick tap at 100, so the remembered tap no longer makes this a double tap.
  h.press(1000);
  EXPECT_EQ(h.actions.back(), Action::start(false));

  Harness keep;
  keep.press(0);
  keep.release(100);
  keep.m.clearHoldState();
  EXPECT_EQ(keep.m.lastQuickTapAt(), std::optional<Time>(Time(100)));
  keep.m.setChoice(HotkeyChoice::rightOption);
  keep.m.removeMonitors();
  EXPECT_FALSE(keep.m.lastQuickTapAt().has_value()) << "a new choice resets everything";
}

TEST(GlobalHotkey, EscapeCancelsOnlyWhileRecording) {
  Harness h;
  h.m.handleKeyDown({true, false, false}, Time(0));
  EXPECT_TRUE(h.actions.empty());
  h.press(10);
  // Sent while the hotkey is still down; Escape does not wait for the release.
  h.m.handleKeyDown({true, false, true}, Time(20));
  EXPECT_EQ(h.actions, (std::vector<Action>{Action::start(false), Action::cancel()}));
}

// The hotkey is recognised by its keycode, since the keysym of the same key changes with the
// layout.
TEST(GlobalHotkey, RawEventsOfTheChoices) {
  // Right Alt by keycode 108 (us: Alt_R; de: ISO_Level3_Shift); left Alt does nothing.
  Harness alt;
  alt.raw(64, XK_Alt_L, true, 0);
  alt.raw(64, XK_Alt_L, false, 400);
  EXPECT_TRUE(alt.actions.empty());
  alt.raw(108, XK_ISO_Level3_Shift, true, 1000);
  alt.raw(108, XK_ISO_Level3_Shift, false, 1400);
  EXPECT_EQ(alt.actions, (std::vector<Action>{Action::start(false), Action::stop()}));

  // This choice listens to the right Ctrl, keycode 105; the left one at 37 passes without effect.
  // Its hold of 100 ms is a quick tap and cancels.
  Harness ctrl(HotkeyChoice::fnKey);
  ctrl.raw(37, XK_Control_L, true, 0);
  ctrl.raw(37, XK_Control_L, false, 400);
  ctrl.raw(105, XK_Control_R, true, 1000);
  ctrl.raw(105, XK_Control_R, false, 1100);
  EXPECT_EQ(ctrl.actions, (std::vector<Action>{Action::start(false), Action::cancel()}));

  Harness super(HotkeyChoice::rightCommand);
  super.raw(134, XK_Super_R, true, 0);
  // Must not count as a second press; the hold still runs from 0 to 500 and ends in a stop.
  super.raw(134, XK_Super_R, true, 30, true);  // repeat
  super.raw(134, XK_Super_R, false, 500);
  EXPECT_EQ(super.actions, (std::vector<Action>{Action::start(false), Action::stop()}));
}

// A hotkey that is also a modifier starts recording before it is known whether a character will
// follow. In "AltGr+Q" the Q at 120 cancels and the release at 220 adds nothing. The press at 400
// comes only 180 ms later, yet starts a normal recording, because a combination does not count as
// a quick tap.
TEST(GlobalHotkey, AnotherKeyDuringTheHoldMakesItACombination) {
  struct Stroke {
    unsigned keycode;
    unsigned long keysym;
    bool press;
    int ms;
  };
  struct Case {
    const char* name;
    std::vector<Stroke> strokes;
    std::vector<Action> expected;
  };
  constexpr unsigned kAltGr = 108, kQ = 24, kShift = 50, kEsc = 9;
  const Case cases[] = {
      // "@" on a German layout; the next press is no double tap
      {"AltGr+Q",
       {{kAltGr, XK_ISO_Level3_Shift, true, 0},
        {kQ, XK_q, true, 120},
        {kQ, XK_q, false, 180},
        {kAltGr, XK_ISO_Level3_Shift, false, 220},
        {kAltGr, XK_ISO_Level3_Shift, true, 400}},
       {Action::start(false), Action::cancel(), Action::start(false)}},
      {"a key after a long hold",
       {{kAltGr, XK_ISO_Level3_Shift, true, 0}, {kQ, XK_q, true, 2000}, {kAltGr, XK_ISO_Level3_Shift, false, 2500}},
       {Action::start(false), Action::cancel()}},
      {"Shift is no combination",
       {{kAltGr, XK_ISO_Level3_Shift, true, 0},
        {kShift, XK_Shift_L, true, 100},
        {kAltGr, XK_ISO_Level3_Shift, false, 500}},
       {Action::start(false), Action::stop()}},
      {"Escape cancels once",
       {{kAltGr, XK_ISO_Level3_Shift, true, 0},
        {kEsc, XK_Escape, true, 100},
        {kAltGr, XK_ISO_Level3_Shift, false, 500}},
       {Action::start(false), Action::cancel()}},
      // typing while a hands-free recording runs, the hotkey held or not
      {"hands-free",
       {{kAltGr, XK_ISO_Level3_Shift, true, 0},
        {kAltGr, XK_ISO_Level3_Shift, false, 100},
        {kAltGr, XK_ISO_Level3_Shift, true, 300},
        {kQ, XK_q, true, 400},
        {kAltGr, XK_ISO_Level3_Shift, false, 500},
        {kQ, XK_q, true, 900},
        {kAltGr, XK_ISO_Level3_Shift, true, 2000}},
       {Action::start(false), Action::cancel(), Action::start(true), Action::stop()}},
  };
  for (const auto& c : cases) {
    Harness h;
    // Goes through the translator because `press()` and `release()` only know the hotkey and could
    // not show a foreign key. In "hands-free" Q is typed at 400 with the hotkey held and at 900
    // without it; neither ends the recording, only the hotkey press at 2000 does.
    for (const auto& s : c.strokes) h.raw(s.keycode, s.keysym, s.press, s.ms);
    EXPECT_EQ(h.actions, c.expected) << c.name;
  }
}

TEST(GlobalHotkey, TimesAcrossTheServerClockWrap) {
  const unsigned long beforeWrap = 0xFFFFFF00ul;  // 256 ms before the 32-bit clock wraps
  auto raw = [](Harness& h, bool press, unsigned long t) {
    h.rawAt(108, XK_Alt_R, press, t);
  };
  // A hold of 556 ms that spans the wrap stops the recording; it is not a quick tap.
  Harness hold;
  raw(hold, true, beforeWrap);
  // 256 ms up to the wrap plus 300 after it. Plain subtraction would give a negative hold, which
  // would pass for a quick tap and cancel.
  raw(hold, false, 300);
  EXPECT_EQ(hold.actions, (std::vector<Action>{Action::start(false), Action::stop()}));

  // A quick tap before the wrap and a press a minute after it: no double tap.
  Harness tap;
  raw(tap, true, beforeWrap);
  raw(tap, false, beforeWrap + 100);
  // The number is smaller than the time of the tap although the press is later, so a plain
  // difference would fall below the double-tap limit.
  raw(tap, true, 60000);
  EXPECT_EQ(tap.actions, (std::vector<Action>{Action::start(false), Action::cancel(), Action::start(false)}));
  EXPECT_FALSE(tap.m.isHandsFreeLocked());

  // A real double tap across the wrap still counts.
  Harness twice;
  raw(twice, true, beforeWrap - 200);
  raw(twice, false, beforeWrap - 100);
  raw(twice, true, 100);  // 456 ms after the tap: too late for a double tap
  // Held for 50 ms, this is a quick tap of its own and replaces the one before the wrap as the
  // start of the next gap.
  raw(twice, false, 150);
  raw(twice, true, 300);  // 150 ms after the quick tap at 150
  EXPECT_EQ(twice.actions.back(), Action::start(true));
}

// The combination toggles on the press of Space: one stroke starts hands-free, the next one stops.
// A repeat taken for a press would toggle again within the same stroke.
TEST(GlobalHotkey, CtrlAltSpaceTogglesAndItsRepeatsDoNot) {
  Harness h(HotkeyChoice::optionSpace);
  // Plays one full stroke, modifiers down first and up last, within about 100 ms from `t`. Shift
  // goes down before Space so that it is already held when the combination is judged.
  auto combo = [&](int t, bool shift = false) {
    h.raw(37, XK_Control_L, true, t);
    h.raw(64, XK_Alt_L, true, t + 1);
    if (shift) h.raw(50, XK_Shift_L, true, t + 2);
    h.raw(65, XK_space, true, t + 3);
    h.raw(65, XK_space, true, t + 40, true);   // server auto-repeat
    h.raw(65, XK_space, true, t + 80, false);  // a repeat without the flag: key already down
    h.raw(65, XK_space, false, t + 100);
    if (shift) h.raw(50, XK_Shift_L, false, t + 101);
    h.raw(64, XK_Alt_L, false, t + 102);
    h.raw(37, XK_Control_L, false, t + 103);
  };
  // Modifiers alone do nothing with this choice.
  h.raw(108, XK_Alt_R, true, 0);
  h.raw(108, XK_Alt_R, false, 400);
  EXPECT_TRUE(h.actions.empty());
  // Ctrl and Alt must be the only modifiers; an extra Shift makes it a different shortcut.
  combo(1000, true);  // Ctrl+Alt+Shift+Space: nothing
  EXPECT_TRUE(h.actions.empty());
  combo(2000);
  EXPECT_EQ(h.actions, (std::vector<Action>{Action::start(true)}));
  EXPECT_TRUE(h.m.isHandsFreeLocked());
  combo(3000);
  EXPECT_EQ(h.actions, (std::vector<Action>{Action::start(true), Action::stop()}));
  // Space without modifiers does nothing.
  h.raw(65, XK_space, true, 4000);
  h.raw(65, XK_space, false, 4050);
  EXPECT_EQ(h.actions.size(), 2u);
}

// The paste sends its own release of the held hotkey, which would end the recording if it were
// taken for the user's. The ledger lists the strokes to expect, and the translator drops each one
// that matches.
TEST(GlobalHotkey, ThePastesOwnStrokesAreNotTheUsers) {
  Harness h;
  h.raw(108, XK_Alt_R, true, 0);  // the user holds right Alt: push to talk
  ASSERT_EQ(h.actions, std::vector<Action>{Action::start(false)});
  // A live paste releases right Alt and types Ctrl+V through XTest.
  const std::vector<x11::KeyStroke> strokes{{108, false}, {37, true}, {55, true}, {55, false}, {37, false}};
  // Has to come before `expect()`, because an inactive ledger records nothing.
  syntheticKeyLedger().setActive(true);  // as a running monitor does
  syntheticKeyLedger().expect(strokes, std::chrono::steady_clock::now());
  h.raw(108, XK_Alt_R, false, 500, false, true);
  h.raw(37, XK_Control_L, true, 501, false, true);
  h.raw(55, XK_v, true, 502, false, true);
  h.raw(55, XK_v, false, 503, false, true);
  h.raw(37, XK_Control_L, false, 504, false, true);
  EXPECT_EQ(h.actions.size(), 1u) << "the fake release did not stop the recording";
  EXPECT_EQ(syntheticKeyLedger().pending(), 0u);
  // The user's own release (also through XTest here, as from a test driver) stops it.
  h.raw(108, XK_Alt_R, false, 900, false, true);
  EXPECT_EQ(h.actions.back(), Action::stop());
  // Later tests use the same ledger, so it is left inactive and empty.
  syntheticKeyLedger().setActive(false);
}

TEST(GlobalHotkey, ANewBackendGetsANewSourceStartedOnlyIfTheOldOneWas) {
  // Declared before the manager, whose factory holds it by reference, so that it is destroyed
  // after it.
  testing::CountingHotkeySource::Counts counts;
  GlobalHotkeyManager m([&] { return std::make_unique<testing::CountingHotkeySource>(counts); });
  m.renewSource();
  EXPECT_EQ(counts.made, 0) << "nothing ran yet: nothing starts";
  m.start();
  EXPECT_EQ(counts.made, 1);
  EXPECT_EQ(counts.started, 1);
  // Leaves a hold open on the old source, so that the renewal has a state to clear.
  m.handleFlagsChanged(true, Time(100));
  ASSERT_TRUE(m.modifierDown());
  m.renewSource();
  EXPECT_EQ(counts.made, 2);
  EXPECT_EQ(counts.started, 2);
  EXPECT_GE(counts.stopped, 1) << "the old source was stopped";
  EXPECT_FALSE(m.modifierDown()) << "a hold the old source saw never sees its release";
}

TEST(SyntheticKeyLedger, MatchesOnlyExpectedStrokesAndForgetsOldOnes) {
  x11::SyntheticKeyLedger ledger;
  // All times are passed in, so the expiry below is tested by adding 1100 ms instead of waiting.
  const auto t0 = std::chrono::steady_clock::now();
  ledger.expect({{37, true}}, t0);
  EXPECT_EQ(ledger.pending(), 0u) << "nothing is recorded while no monitor runs";
  ledger.setActive(true);
  ledger.expect({{37, true}, {55, true}}, t0);
  // Keycode and direction must both match; a mismatch uses up nothing.
  EXPECT_FALSE(ledger.consume(55, false, t0));
  // Found although 37 was announced first and is still waiting: strokes need not arrive in the
  // announced order.
  EXPECT_TRUE(ledger.consume(55, true, t0));
  EXPECT_FALSE(ledger.consume(55, true, t0)) << "consumed once";
  // Takes back the stroke that never came; otherwise a real press of 37 could be swallowed in its
  // place.
  ledger.withdraw({{37, true}});
  EXPECT_EQ(ledger.pending(), 0u);
  ledger.expect({{37, true}}, t0);
  EXPECT_FALSE(ledger.consume(37, true, t0 + std::chrono::milliseconds(1100))) << "expired";
  ledger.expect({{37, true}}, t0);
  // Switching off also discards what is still waiting, so nothing old can match when a monitor
  // starts again.
  ledger.setActive(false);
  EXPECT_EQ(ledger.pending(), 0u);
}

}  // namespace
}  // namespace murvel
