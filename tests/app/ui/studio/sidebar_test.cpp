// The sidebar's dictation pill and readiness line, clicked offscreen on fake services.
#include <gtest/gtest.h>

#include "app/state/state_fixture.h"
#include "app/ui/page_driver.h"
#include "app/ui/ui_test_support.h"

namespace murvel {
namespace {

using Phase = DictationPhase;
using uitest::QmlScene;

// Loads the sidebar alone at a fixed size, without the studio window around it. The state is only
// referenced, so the harness must outlive the scene.
std::unique_ptr<QmlScene> sidebar(MurvelAppState& state) {
  auto scene =
      std::make_unique<QmlScene>(QStringLiteral("import Murvel.Views\nStudioSidebar { width: 220; height: 620 }"),
                                 testing::slotFeatures(state, QStringLiteral("StudioSidebar")));
  EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
  return scene;
}

// One run goes through the phases in order, each step building on the one before, so the clicks
// and time steps cannot be reordered.
TEST(StudioSidebar, PillFollowsTheToggleRuleInEveryPhase) {
  testing::StateHarness h;
  auto scene = sidebar(*h.state);
  // The label expected next depends on this default hotkey.
  ASSERT_EQ(h.state->workspace().settings.hotkey, HotkeyChoice::rightOption);
  EXPECT_EQ(scene->text(QStringLiteral("pillText")), QStringLiteral("Alt Rechts · HALTEN"));
  // Idle: starts hands-free.
  ASSERT_TRUE(scene->click(QStringLiteral("dictationPill")));
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(true));
  EXPECT_EQ(scene->text(QStringLiteral("pillText")), QStringLiteral("LIVE · STOPPEN"));
  // Recording: stops and processes.
  h.audio->nextStop = {testing::speechSamples(1.0), 1.0, 0.5f};
  h.speech->say("hallo", 100, 500);
  // Keeps refining open long enough to be seen. The time steps of 200, 600 and 500 put the checks
  // at 200, 800 and 1300 after the stop: transcribing, refining, done.
  h.refinement->refineDelay = std::chrono::milliseconds(500);
  scene->click(QStringLiteral("dictationPill"));
  h.advance(200);
  ASSERT_EQ(h.state->hud().phase(), Phase::transcribing());
  // Transcribing and refining: nothing happens.
  auto events = h.journal->events;
  scene->click(QStringLiteral("dictationPill"));
  // The journal was copied before the click; an equal list afterwards means the click set off no
  // recorded service call.
  EXPECT_EQ(h.journal->events, events);
  h.advance(600);
  // Only the kind is compared, because this phase carries further data that does not matter here.
  ASSERT_EQ(h.state->hud().phase().kind, Phase::Kind::refining);
  events = h.journal->events;
  scene->click(QStringLiteral("dictationPill"));
  EXPECT_EQ(h.journal->events, events);
  h.advance(500);
  ASSERT_EQ(h.state->hud().phase().kind, Phase::Kind::done);
  EXPECT_EQ(scene->text(QStringLiteral("pillText")), QStringLiteral("Alt Rechts · HALTEN"));
  // Done: a new hands-free dictation.
  scene->click(QStringLiteral("dictationPill"));
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(true));
  // Two starts in all, the first click and this last one: the clicks during transcribing and
  // refining added none.
  EXPECT_EQ(h.journal->count("recorder.start"), 2u);
}

TEST(StudioSidebar, HotkeyChangeUpdatesThePillAtOnce) {
  testing::StateHarness h;
  auto scene = sidebar(*h.state);
  // The scene is already loaded, so the new label must come from the running sidebar and not from
  // building it again.
  h.state->settings().updateHotkey(HotkeyChoice::fnKey);
  scene->settle(20);
  EXPECT_EQ(scene->text(QStringLiteral("pillText")),
            QStringLiteral("Strg Rechts · HALTEN"));
}

TEST(StudioSidebar, ReadinessLineWhileTheSpeechModelIsNotReady) {
  testing::StateHarness h;
  // Starts on a page other than the settings, so that the jump made by the later click can be
  // seen.
  h.state->navigation().setSelectedTab(SidebarTab::models);
  auto scene = sidebar(*h.state);
  EXPECT_FALSE(scene->shown(QStringLiteral("readiness")));
  h.speech->speechState = SpeechServices::SpeechStatus::downloading;
  h.speech->speechProgress = 0.425;
  // The fake's values are set first and announced afterwards, so that whoever reacts to the signal
  // reads the new ones.
  h.platform->statusChanged();
  scene->settle(20);
  EXPECT_TRUE(scene->shown(QStringLiteral("readiness")));
  // 0.425 is cut to 42, the same rule as in the text function's own test.
  EXPECT_EQ(scene->text(QStringLiteral("readiness")), QStringLiteral("LÄDT 42 %"));
  h.speech->speechState = SpeechServices::SpeechStatus::missing;
  h.platform->statusChanged();
  scene->settle(20);
  EXPECT_EQ(scene->text(QStringLiteral("readiness")), QStringLiteral("SPRACHPAKET FEHLT"));
  // It leads to the settings page.
  ASSERT_TRUE(scene->click(QStringLiteral("readiness")));
  EXPECT_EQ(h.state->navigation().selectedTab(), SidebarTab::settings);
  h.speech->speechState = SpeechServices::SpeechStatus::ready;
  h.platform->statusChanged();
  scene->settle(20);
  // Once the model is ready the line must go away again, not keep its last text on show.
  EXPECT_FALSE(scene->shown(QStringLiteral("readiness")));
}

}  // namespace
}  // namespace murvel
