// The system shortcuts reach the state that was given their notifications, and no other.
#include <gtest/gtest.h>

#include "app/services/shortcut_notifications.h"
#include "app/services/user_defaults.h"
#include "app/state/meeting_state.h"
#include "app/state/state_fixture.h"

namespace murvel {
namespace {

using testing::StateHarness;

// Two states run side by side in one process, and a toggle posted to the notification object of
// one must start a recording there and leave the other's journal and meeting flag as they were.
TEST(SystemShortcuts, TwoStatesEachAnswerOnlyTheirOwnNotifications) {
  StateHarness first;
  StateHarness second;
  for (StateHarness* h : {&first, &second}) {
    UserDefaults(h->folder / "defaults.json").set(MeetingState::kMeetingConsentKey, true);
    h->state->bootstrapIfNeeded();
  }

  first.shortcuts->postToggleDictation();
  StateHarness::processEvents();
  EXPECT_EQ(first.journal->count("recorder.start"), 1u) << "the dictation starts in the first state";
  EXPECT_EQ(second.journal->count("recorder.start"), 0u);

  second.shortcuts->postToggleMeeting();
  StateHarness::processEvents();
  EXPECT_TRUE(second.state->meetings().isRecordingMeeting());
  EXPECT_FALSE(first.state->meetings().isRecordingMeeting());
  // Dictations and meetings both log recorder.start, so these two counts tell the first state's
  // dictation from the second state's meeting.
  EXPECT_EQ(first.journal->count("recorder.start"), 1u) << "the first state's dictation runs on alone";
  EXPECT_EQ(second.journal->count("recorder.start"), 1u);
}

}  // namespace
}  // namespace murvel
