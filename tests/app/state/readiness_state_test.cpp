// The readiness on its own: the services' status, the session notice and the
// housekeeping, on fake services and a manual clock.
#include "app/state/readiness_state.h"

#include <gtest/gtest.h>

#include "fakes/fake_dictation_services.h"
#include "app/state/feature_harness.h"

namespace murvel {
namespace {

struct ReadinessHarness : testing::FeatureHarness {
  ReadinessHarness() : FeatureHarness("readiness") {
    services = fakes.roles();
    readiness = std::make_unique<ReadinessState>(context(&services));
    // The lambda reads the flag when it is asked, so a test can change meetingRecording between
    // two ticks of the clock.
    readiness->setMeetingRecordingQuery([this] { return meetingRecording; });
  }
  // Ends the readiness while the fakes, the services and the flag behind its query are all still
  // alive.
  ~ReadinessHarness() { readiness.reset(); }

  testing::FakeDictationServices fakes{scheduler};
  DictationServices services;
  bool meetingRecording = false;
  std::unique_ptr<ReadinessState> readiness;
};

TEST(ReadinessState, ReportsTheServicesStatusAndStopsListeningWhenGone) {
  ReadinessHarness h;
  int changes = 0;
  QObject::connect(h.readiness.get(), &ReadinessState::statusChanged, [&] { ++changes; });
  h.fakes.platform->micAuthorized = false;
  h.fakes.platform->statusChanged();
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(h.readiness->microphoneAuthorized());
  EXPECT_TRUE(h.readiness->accessibilityAuthorized());
  h.readiness.reset();
  EXPECT_FALSE(h.fakes.platform->statusObserver) << "the services still call a readiness that is gone";
}

TEST(ReadinessState, TheSessionNoticeIsSaidUntilDismissed) {
  ReadinessHarness h;
  EXPECT_FALSE(h.readiness->checkSession());
  h.fakes.platform->unavailableReason = "Keine X11-Sitzung";
  int notices = 0;
  QObject::connect(h.readiness.get(), &ReadinessState::sessionNoticeChanged, [&] { ++notices; });
  EXPECT_EQ(h.readiness->checkSession(), "Keine X11-Sitzung");
  EXPECT_EQ(h.readiness->sessionNoticeText(), "Keine X11-Sitzung");
  h.readiness->dismissSessionNotice();
  h.readiness->dismissSessionNotice();
  EXPECT_FALSE(h.readiness->sessionNotice());
  // One signal for the notice that appeared and one for the first dismissal. The second dismissal
  // finds nothing to clear and stays silent.
  EXPECT_EQ(notices, 2);
}

TEST(ReadinessState, HousekeepingRunsOnceEveryIntervalHoweverOftenStarted) {
  ReadinessHarness h;
  h.readiness->startHousekeeping();
  h.readiness->startHousekeeping();
  // Taken after both starts, so a refresh made by starting does not count. From here a single
  // timer gives one refresh per 2000 ms; a second timer would give two.
  const int before = h.fakes.platform->permissionRefreshes;
  h.fakes.context->activeCall = "Zoom";
  h.meetingRecording = true;
  h.advance(2000);
  EXPECT_EQ(h.fakes.platform->permissionRefreshes, before + 1);
  EXPECT_FALSE(h.readiness->detectedCallApp()) << "a recording meeting's call is announced";
  h.meetingRecording = false;
  // The same call is still active, so this tick announces it once no meeting is being recorded.
  h.advance(2000);
  EXPECT_EQ(h.fakes.platform->permissionRefreshes, before + 2);
  EXPECT_EQ(h.readiness->detectedCallAppText(), "Zoom");
}

}  // namespace
}  // namespace murvel
