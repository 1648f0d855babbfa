// What the HUD is given and when it shows, hides and hides itself, on a fake view and a
// manual clock.
#include "app/state/hud_state.h"

#include <gtest/gtest.h>

#include "fakes/fake_hud_view.h"
#include "app/state/feature_harness.h"

namespace murvel {
namespace {

using Phase = DictationPhase;

// The HUD goes before the workspace and the clock it was given (they are the base's).
struct HudHarness : testing::FeatureHarness {
  HudHarness() : FeatureHarness("hud") {
    hud = std::make_unique<HudState>(context());
    // The query reads the member through this each time it is called, so a test can flip
    // meetingRecording and the next hide() sees the new answer.
    hud->setMeetingRecordingQuery([this] { return meetingRecording; });
  }
  ~HudHarness() { hud.reset(); }

  std::shared_ptr<testing::FakeJournal> journal = std::make_shared<testing::FakeJournal>();
  testing::FakeHudView view{journal};
  bool meetingRecording = false;
  // Declared last because it reaches view by pointer and meetingRecording through the query; both
  // have to outlive it.
  std::unique_ptr<HudState> hud;
};

// Every setter runs while there is no view, so setView() has to hand over the stored values in one
// go. A show() made without a view is not stored and replayed: shows stays 0.
TEST(HudState, AViewSetLaterGetsEverythingGivenBefore) {
  HudHarness h;
  h.hud->setPhase(Phase::recording(true));
  h.hud->setSpectrumBars({0.1f, 0.2f});
  h.hud->setRecordingElapsed(2.5);
  h.hud->setContext(std::string("Kate"), "Standard", true);
  h.hud->setDemoPinned(true);
  h.hud->setMeeting(true, 12, std::string("Zoom"));
  h.hud->show();  // nothing to show yet
  h.hud->setView(&h.view);
  EXPECT_EQ(h.view.phase, Phase::recording(true));
  EXPECT_EQ(h.view.bars, (QList<float>{0.1f, 0.2f}));
  EXPECT_EQ(h.view.elapsed, 2.5);
  EXPECT_EQ(h.view.context.appName, "Kate");
  EXPECT_EQ(h.view.context.modeName, "Standard");
  EXPECT_TRUE(h.view.context.commandMode);
  EXPECT_TRUE(h.view.context.translationCode.isEmpty());
  EXPECT_TRUE(h.view.demoPinned);
  EXPECT_EQ(h.view.meeting, (HudMeeting{true, 12, "Zoom"}));
  EXPECT_EQ(h.view.shows, 0);
}

TEST(HudState, TheTranslationFollowsTheSettings) {
  HudHarness h;
  h.hud->setView(&h.view);
  h.hud->setContext(std::nullopt, "Standard", false);
  EXPECT_TRUE(h.view.context.appName.isEmpty());
  h.holder->mutableData().settings.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::english);
  // edited() announces the change. The context reaches the view again without a second
  // setContext(), this time with the code "en".
  h.holder->edited();
  EXPECT_EQ(h.view.context.translationCode, "en");
}

TEST(HudState, ShowsAtTheSettingsPlaceOnlyWhereItCanAndAMeetingKeepsIt) {
  HudHarness h;
  h.hud->setView(&h.view);
  h.holder->mutableData().settings.hudPosition = HUDPosition::topNotch;
  h.hud->show();
  EXPECT_TRUE(h.view.visible);
  EXPECT_EQ(h.view.position, HUDPosition::topNotch);
  h.meetingRecording = true;
  // hide() asks the recording query first, so the same call that is refused here goes through as
  // soon as the flag is false again.
  h.hud->hide();
  EXPECT_TRUE(h.view.visible) << "a recording meeting went out of sight";
  h.meetingRecording = false;
  h.hud->hide();
  EXPECT_FALSE(h.view.visible);

  // A session where the HUD would take the focus: neither show nor hide reach it.
  h.view.available = false;
  h.hud->show();
  h.hud->hide();
  EXPECT_EQ(h.view.shows, 1);
  // Of the three hide() calls one reached the view: the first was held back by the meeting, the
  // last by the unavailable view.
  EXPECT_EQ(h.journal->count("hud.hide"), 1u);
}

TEST(HudState, TheTimedHideComesOnceUnlessReplacedCancelledPinnedOrBusy) {
  HudHarness h;
  h.hud->setView(&h.view);
  int due = 0;
  QObject::connect(h.hud.get(), &HudState::autoHideDue, [&] { ++due; });
  h.hud->setPhase(Phase::error("x"));
  h.hud->scheduleAutoHide(2.0);
  h.advance(1000);
  h.hud->scheduleAutoHide(2.0);  // replaces the first
  // The replaced schedule would have come at 2000 ms. The new one is due at 1000 + 2000 = 3000 ms,
  // so nothing has come at 2999.
  h.advance(1999);
  EXPECT_EQ(due, 0);
  h.advance(1);
  EXPECT_EQ(due, 1);
  h.advance(5000);
  EXPECT_EQ(due, 1);

  h.hud->scheduleAutoHide(1.0);
  h.hud->cancelAutoHide();
  h.advance(2000);
  EXPECT_EQ(due, 1);

  h.hud->setDemoPinned(true);
  h.hud->scheduleAutoHide(1.0);
  h.advance(2000);
  EXPECT_EQ(due, 1);
  h.hud->setDemoPinned(false);

  h.hud->scheduleAutoHide(1.0);
  // The phase turns busy after the scheduling, so a look at the phase at scheduling time alone
  // would not keep the HUD up.
  h.hud->setPhase(Phase::transcribing());
  h.advance(2000);
  EXPECT_EQ(due, 1) << "a busy dictation lost its HUD";
}

TEST(HudState, TheDemonstrationPinNotifiesOnChangeOnly) {
  HudHarness h;
  h.hud->setView(&h.view);
  int changes = 0;
  QObject::connect(h.hud.get(), &HudState::demoPinnedChanged, [&] { ++changes; });
  h.hud->setDemoPinned(true);
  h.hud->setDemoPinned(true);
  EXPECT_TRUE(h.view.demoPinned);
  h.hud->setDemoPinned(false);
  // Three calls, two changes: false to true, then true to false. The repeated true is silent.
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(h.view.demoPinned);
}

}  // namespace
}  // namespace murvel
