#include <cmath>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "kit/core/recording/recording_machine.h"

namespace quorvin {
namespace {

using E = RecordingEffect::Kind;
using P = RecordingPhase;
constexpr auto fx = RecordingEffect::of;

struct Step {
  enum class Event { press, pressDenied, pressTapHandsfree, release, lock, cancel, toggle, resumeFailed,
                     interrupt, micChanged, tick, quietTick, finalize, fail, reset } event;
  double at = 0;
  RecordingEffects effects;
  RecordingPhase phase;
  std::string text = {};
};

RecordingEffects apply(RecordingMachine& m, const Step& s) {
  using Ev = Step::Event;
  switch (s.event) {
    case Ev::press: return m.pressDown(s.at, true, false);
    case Ev::pressDenied: return m.pressDown(s.at, false, false);
    case Ev::pressTapHandsfree: return m.pressDown(s.at, true, true);
    case Ev::release: return m.release(s.at);
    case Ev::lock: m.lockHandsfree(); return {};
    case Ev::cancel: return m.cancel();
    case Ev::toggle: return m.togglePause(s.at);
    case Ev::resumeFailed: m.resumeFailed(); return {};
    case Ev::interrupt: return m.interrupt(s.at, PauseReason::interruption);
    case Ev::micChanged: return m.interrupt(s.at, PauseReason::microphoneChanged);
    case Ev::tick: return m.tick(s.at, 0.5f);
    case Ev::quietTick: return m.tick(s.at, 0.01f);
    case Ev::finalize: return m.didFinalize(s.text);
    case Ev::fail: return m.didFail(s.text);
    case Ev::reset: m.reset(); return {};
  }
  return {};
}

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

using Ev = Step::Event;
const RecordingEffects start{fx(E::startEngine), fx(E::hapticStart)};
const RecordingEffects stop{fx(E::stopEngineAndFinalize), fx(E::hapticStop)};
const auto hold = RecordingMode::hold;
const auto free_ = RecordingMode::handsfree;

class RecordingMachineTable : public ::testing::TestWithParam<Scenario> {};

TEST_P(RecordingMachineTable, FollowsTheTransitionTable) {
  RecordingMachine m;
  int i = 0;
  for (const auto& s : GetParam().steps) {
    EXPECT_EQ(apply(m, s), s.effects) << GetParam().name << " step " << i;
    EXPECT_EQ(m.phase(), s.phase) << GetParam().name << " step " << i;
    ++i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, RecordingMachineTable,
    ::testing::Values(
        Scenario{"tap then double tap",
                 {{Ev::press, 0, start, P::listening(hold, 0)},
                  {Ev::release, 0.2, {fx(E::cancelEngine)}, P::issueOf(RecordingIssue::tooShort())},
                  {Ev::press, 0.5, start, P::listening(free_, 0.5)}}},
        Scenario{"tap then late press",
                 {{Ev::press, 0, start, P::listening(hold, 0)},
                  {Ev::release, 0.2, {fx(E::cancelEngine)}, P::issueOf(RecordingIssue::tooShort())},
                  {Ev::press, 0.6, start, P::listening(hold, 0.6)}}},
        Scenario{"tap starts hands-free",
                 {{Ev::pressTapHandsfree, 0, start, P::listening(hold, 0)},
                  {Ev::release, 0.2, {}, P::listening(free_, 0)},
                  {Ev::press, 5, stop, P::finalizing(5, 5)}}},
        Scenario{"release at exactly the minimum hold",
                 {{Ev::press, 0, start, P::listening(hold, 0)}, {Ev::release, 0.3, stop, P::finalizing(0.3, 0.3)}}},
        Scenario{"press while held or finalizing",
                 {{Ev::press, 0, start, P::listening(hold, 0)},
                  {Ev::press, 1, {}, P::listening(hold, 0)},
                  {Ev::release, 2, stop, P::finalizing(2, 2)},
                  {Ev::press, 3, {}, P::finalizing(2, 2)},
                  {Ev::release, 3, {}, P::finalizing(2, 2)}}},
        Scenario{"denied press ends even a recording",
                 {{Ev::press, 0, start, P::listening(hold, 0)},
                  {Ev::pressDenied, 1, {fx(E::hapticError)}, P::issueOf(RecordingIssue::microphoneDenied())}}},
        Scenario{"silence ends hands-free only",
                 {{Ev::press, 0, start, P::listening(hold, 0)},
                  {Ev::lock, 0, {}, P::listening(free_, 0)},
                  {Ev::tick, 10, {}, P::listening(free_, 0)},
                  {Ev::quietTick, 69.9, {}, P::listening(free_, 0)},
                  {Ev::quietTick, 70, stop, P::finalizing(70, 70)}}},
        Scenario{"held recording never stops for silence; warns once; stops at the limit",
                 {{Ev::press, 0, start, P::listening(hold, 0)},
                  {Ev::quietTick, 100, {}, P::listening(hold, 0)},
                  {Ev::quietTick, 540.4, {RecordingEffect::showLimitWarning(59)}, P::listening(hold, 0)},
                  {Ev::quietTick, 560, {}, P::listening(hold, 0)},
                  {Ev::quietTick, 600, stop, P::finalizing(600, 600)}}},
        Scenario{"pause, resume, failed resume",
                 {{Ev::press, 0, start, P::listening(hold, 0)},
                  {Ev::lock, 0, {}, P::listening(free_, 0)},
                  {Ev::toggle, 100, {fx(E::pauseEngine)}, P::paused(free_, 0, 100)},
                  {Ev::toggle, 160, {fx(E::resumeEngine)}, P::listening(free_, 60)},
                  {Ev::resumeFailed, 0, {}, P::paused(free_, 0, 100)},
                  {Ev::tick, 699, {}, P::paused(free_, 0, 100)},
                  {Ev::tick, 700, stop, P::finalizing(700, 100)}}},
        Scenario{"held recording has no pause; interrupt makes it a hands-free pause",
                 {{Ev::press, 0, start, P::listening(hold, 0)},
                  {Ev::toggle, 1, {}, P::listening(hold, 0)},
                  {Ev::interrupt, 4, {fx(E::pauseEngine)}, P::paused(free_, 0, 4)},
                  {Ev::press, 9, stop, P::finalizing(9, 4)}}},
        Scenario{"cancel and finalize",
                 {{Ev::press, 0, start, P::listening(hold, 0)},
                  {Ev::cancel, 1, {fx(E::cancelEngine), fx(E::hapticStop)}, P::cancelled()},
                  {Ev::cancel, 2, {}, P::cancelled()},
                  {Ev::finalize, 0, {}, P::cancelled(), "x"},
                  {Ev::press, 3, start, P::listening(hold, 3)},
                  {Ev::release, 5, stop, P::finalizing(5, 2)},
                  {Ev::finalize, 0, {}, P::finished("Hallo Welt", 2), "  Hallo Welt \n"}}},
        Scenario{"nothing heard, failure, reset",
                 {{Ev::press, 0, start, P::listening(hold, 0)},
                  {Ev::release, 1, stop, P::finalizing(1, 1)},
                  {Ev::finalize, 0, {fx(E::hapticError)}, P::issueOf(RecordingIssue::nothingHeard()), " \n\t "},
                  {Ev::fail, 0, {fx(E::hapticError)}, P::issueOf(RecordingIssue::failed("kaputt")), "kaputt"},
                  {Ev::reset, 0, {}, P::idle()}}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST(RecordingMachineTest, QueriesAtTheirBoundaries) {
  RecordingMachine m;
  m.pressDown(0, true, false);
  m.lockHandsfree();
  EXPECT_EQ(m.secondsLeftWarning(539.9), std::nullopt);
  m.togglePause(550);
  EXPECT_EQ(m.secondsLeftWarning(10'000), 50);
  EXPECT_EQ(m.elapsed(10'000), 550);
  m.togglePause(560);
  EXPECT_DOUBLE_EQ(m.elapsed(570), 560);
  m.pressDown(570, true, false);
  EXPECT_EQ(m.secondsLeftWarning(570), std::nullopt);
  EXPECT_FALSE(m.showsProcessingScreen(570.999));
  EXPECT_TRUE(m.showsProcessingScreen(571.0));
}

TEST(RecordingMachineTest, NaNIsNeverLoudAndInterruptionsMarkTheFinish) {
  RecordingMachine m;
  m.pressDown(0, true, false);
  m.lockHandsfree();
  m.tick(50, NAN);
  EXPECT_EQ(m.tick(60, NAN), stop);

  struct Case {
    PauseReason reason;
    bool fromInterruption;
  } cases[] = {{PauseReason::interruption, true}, {PauseReason::microphoneChanged, true}, {PauseReason::user, false}};
  for (const auto& c : cases) {
    RecordingMachine r;
    r.pressDown(0, true, false);
    r.interrupt(1, c.reason);
    EXPECT_EQ(r.pauseReason(), c.reason);
    r.pressDown(2, true, false);
    EXPECT_EQ(r.finishedFromInterruption(), c.fromInterruption);
  }
  RecordingMachine u;
  u.pressDown(0, true, false);
  u.interrupt(1, PauseReason::microphoneChanged);
  u.interrupt(2, PauseReason::interruption);
  EXPECT_EQ(u.pauseReason(), PauseReason::interruption);
  u.interrupt(3, PauseReason::microphoneChanged);
  EXPECT_EQ(u.pauseReason(), PauseReason::interruption);
}

// Values differing in any one field land apart in a hashed set; equal values together.
template <class T>
void expectHashesApart(const std::vector<T>& distinct) {
  std::unordered_set<T> set(distinct.begin(), distinct.end());
  EXPECT_EQ(set.size(), distinct.size());
  for (const auto& v : distinct) {
    EXPECT_EQ(std::hash<T>()(T(v)), std::hash<T>()(v));
    EXPECT_EQ(set.count(v), 1u);
  }
}

TEST(RecordingMachineTest, RecordingValuesHashOverEveryField) {
  std::vector<RecordingPolicy> policies(9);
  policies[1].minimumHold = 0.5;
  policies[2].maximumDuration = 300;
  policies[3].warningAt = 200;
  policies[4].silenceTimeout = 30;
  policies[5].silenceLevel = 0.1f;
  policies[6].processingScreenDelay = 2;
  policies[7].doubleTapWindow = 0.5;
  policies[8].maximumPause = 60;
  expectHashesApart(policies);
  RecordingPolicy zero, negativeZero;
  zero.minimumHold = 0.0;
  negativeZero.minimumHold = -0.0;
  ASSERT_EQ(zero, negativeZero);
  EXPECT_EQ(std::hash<RecordingPolicy>()(zero), std::hash<RecordingPolicy>()(negativeZero));

  expectHashesApart(std::vector<RecordingIssue>{RecordingIssue::failed("a"), RecordingIssue::failed("b"),
                                                RecordingIssue::tooShort(), RecordingIssue::nothingHeard(),
                                                RecordingIssue::microphoneDenied()});
  expectHashesApart(std::vector<RecordingPhase>{
      P::idle(), P::cancelled(), P::listening(RecordingMode::hold, 1), P::listening(RecordingMode::handsfree, 1),
      P::listening(RecordingMode::hold, 2), P::paused(RecordingMode::hold, 1, 3), P::finalizing(1, 4),
      P::finished("a", 4), P::finished("b", 4), P::finished("a", 5), P::issueOf(RecordingIssue::tooShort()),
      P::issueOf(RecordingIssue::failed("x"))});
  expectHashesApart(std::vector<RecordingEffect>{RecordingEffect::showLimitWarning(60),
                                                 RecordingEffect::showLimitWarning(59), fx(E::startEngine),
                                                 fx(E::cancelEngine), fx(E::hapticError)});

  RecordingMachine idle, listening, tapped, other(policies[1]);
  listening.pressDown(1, true, false);
  tapped.pressDown(1, true, true);
  RecordingMachine released = listening;
  released.release(1.1);
  expectHashesApart(std::vector<RecordingMachine>{idle, listening, tapped, other, released});
}

}  // namespace
}  // namespace quorvin
