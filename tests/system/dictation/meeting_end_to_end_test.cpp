// One meeting through the real application: the meeting switch starts it in the running
// instance, speech fed into the private PulseAudio microphone and a tone played on the
// speakers are recorded for more than one 12-second window, the tiny reference speech
// model recognises the microphone, and the second switch stores the meeting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/atomic_file.h"
#include "platform/x11/session.h"
#include "system/app_under_test.h"
#include "system/desktop/test_window_process.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(MeetingEndToEnd, SwitchRecordsBothChannelsAndStoresTheMeeting) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  if (!testing::MicrophoneFeed::pipe()) GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
  ASSERT_TRUE(fs::exists(testing::AppHome::tinySpeechModel()));

  testing::AppHome home("meeting");
  home.installSpeechModel();
  ASSERT_TRUE(home.saveWorkspace(testing::AppHome::testWorkspace()));
  // The consent was given before.
  fs::create_directories(home.path() / "config" / "Murvel");
  writeFileAtomically(home.path() / "config" / "Murvel" / "app.murvel.Murvel.json",
                      "{\"murvel.meetingConsentAcknowledged\": true}");
  // Speech, then silence, for a little more than one window.
  const std::string speech = testing::pcmOf(testing::AppHome::reference() / "wav" / "de-short-hallo.wav");
  ASSERT_FALSE(speech.empty());
  const std::string pcm = speech + testing::silence(14);
  const fs::path tone = home.path() / "tone.wav";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=300:duration=16 '" +
                         tone.string() + "'")
                            .c_str()),
            0);

  testing::guiApp();
  const std::string exe = testing::HomeProcess::murvel();
  testing::HomeProcess app(home, {exe});
  ASSERT_TRUE(home.waitForLaunch()) << home.output();

  EXPECT_EQ(testing::HomeProcess(home, {exe, "--toggle-meeting"}, "switch.log").waitExit(15s), 0)
      << readFile(home.path() / "switch.log").value_or("");
  ASSERT_TRUE(testing::waitUntil([&] { return home.diagnostics().find(" meeting.start\n") != std::string::npos; }, 20s))
      << home.diagnostics();

  testing::HomeProcess player(home, {"paplay", "--device=ci_speakers", tone.string()}, "paplay.log");
  {
    testing::MicrophoneFeed feed(pcm, false);
    testing::spinEvents(15000ms);
  }
  EXPECT_EQ(testing::HomeProcess(home, {exe, "--toggle-meeting"}, "switch.log").waitExit(15s), 0);
  player.waitExit(10s);

  MurvelWorkspaceData saved;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        saved = home.savedWorkspace();
        return !saved.meetings.empty();
      },
      // The windows' recognition on a loaded shared machine can take many times real time.
      240s))
      << home.output();
  const MeetingRecord& meeting = saved.meetings.front();
  EXPECT_GE(meeting.durationSeconds, 12.0);
  ASSERT_FALSE(meeting.segments.empty());
  EXPECT_EQ(meeting.segments.front().speaker, std::optional<std::string>("Ich"));
  EXPECT_EQ(meeting.segments.front().startSeconds, 0);
  EXPECT_FALSE(meeting.segments.front().text.empty());
  EXPECT_TRUE(meeting.title.find(" · ") != std::string::npos) << meeting.title;
  // Nothing said reached the log.
  const std::string log = home.diagnostics();
  EXPECT_EQ(log.find(meeting.segments.front().text), std::string::npos);

  EXPECT_EQ(app.terminate(10s), 0);
}

}  // namespace
}  // namespace murvel
