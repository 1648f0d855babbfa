// The desktop services end to end: context of the window in front, the correction
// watcher over AT-SPI, a hung clipboard owner, and the cues on the output monitor.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

#include "app/engine/active_app_context.h"
#include "app/engine/post_paste_correction_watcher.h"
#include "app/engine/sound_cue_player.h"
#include "app/engine/system_audio_capture.h"
#include "app/engine/text_injector.h"
#include "base/text.h"
#include "platform/atspi/a11y_status.h"
#include "platform/audio/pulse_client.h"
#include "platform/x11/active_window.h"
#include "platform/x11/session.h"
#include "test_window_process.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::TestWindowProcess;
using testing::waitUntil;

#define REQUIRE_DESKTOP()                                                                  \
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)"; \
  if (atspi::isAccessibilityEnabled() != std::optional<bool>(true)) GTEST_SKIP() << "accessibility is off"

bool waitForActive(int pid) {
  auto reader = x11::ActiveWindowReader::open();
  return reader && waitUntil(
                       [&] {
                         auto w = reader->activeWindow();
                         return w && w->pid == pid;
                       },
                       5s);
}

TEST(DesktopServices, SnapshotOfTheWindowInFront) {
  REQUIRE_DESKTOP();
  testing::guiApp();
  TestWindowProcess window("Kontext – Zoom Meeting");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  ASSERT_TRUE(waitForActive(window.pid()));
  window.send("set Ausgewählter Text");
  window.send("select-all");
  ASSERT_TRUE(window.waitForLine("OK", 5s));
  ActiveAppSnapshot s;
  ASSERT_TRUE(waitUntil(
      [&] {
        s = ActiveAppContext::capture(true);
        return s.hasSelectedText();
      },
      5s));
  EXPECT_EQ(s.windowTitle, std::optional<std::string>("Kontext – Zoom Meeting"));
  ASSERT_TRUE(s.bundleID.has_value());
  EXPECT_EQ(*s.bundleID, text::lowercased(*s.bundleID));
  EXPECT_EQ(s.selectedText, std::optional<std::string>("Ausgewählter Text"));
  EXPECT_EQ(CallDetector::detectActiveCall(s.windowTitle), std::optional<std::string>("Zoom"));
  EXPECT_EQ(ActiveAppContext::frontmostBundleID(), s.bundleID);
}

TEST(DesktopServices, WatcherProposesTheUsersCorrection) {
  REQUIRE_DESKTOP();
  testing::guiApp();
  TestWindowProcess window("Korrektur");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  ASSERT_TRUE(waitForActive(window.pid()));
  window.send("set Wir nutzen Kubernetis im Betrieb.");
  ASSERT_TRUE(window.waitForLine("TEXT:", 5s));

  using Candidate = PostPasteCorrectionWatcher::Candidate;
  PostPasteCorrectionWatcher watcher;  // with the clean-up's learned-word rule
  std::optional<Candidate> got;
  watcher.watch("Kubernetis", ActiveAppContext::frontmostBundleID(), {}, [&](const Candidate& c) { got = c; });
  testing::spinEvents(1000ms);  // the watch has found the text
  window.send("set Wir nutzen Kubernetes im Betrieb.");
  EXPECT_TRUE(waitUntil([&] { return got.has_value(); }, 8s));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->written, "Kubernetes");
  EXPECT_EQ(got->spoken, "kubernetis");
}

TEST(DesktopServices, AHungClipboardOwnerDoesNotFreezeThePaste) {
  REQUIRE_DESKTOP();
  testing::guiApp();
  TestWindowProcess window("Hängt");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  ASSERT_TRUE(waitForActive(window.pid()));
  const auto injector = TextInjector::forDesktop();
  QProcess owner;
  owner.start("xclip", {"-quiet", "-selection", "clipboard"});
  ASSERT_TRUE(owner.waitForStarted());
  owner.write("besetzt");
  owner.closeWriteChannel();
  ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == "besetzt"; }, 5s));
  ::kill(static_cast<pid_t>(owner.processId()), SIGSTOP);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(injector->inject("trotzdem", true, true), InsertionOutcome::pasted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(window.waitForLine("TEXT:", 5s), std::optional<std::string>("trotzdem"));
  ::kill(static_cast<pid_t>(owner.processId()), SIGCONT);
  owner.kill();
  owner.waitForFinished();
}

TEST(DesktopServices, CuesSoundOnTheOutput) {
  std::string reason;
  if (!pulse::PulseClient::shared(&reason)) GTEST_SKIP() << "no PulseAudio server";
  SystemAudioCapture capture;
  ASSERT_TRUE(capture.start());
  SoundCuePlayer cues;
  std::vector<float> captured;
  auto loud = [&] {
    float peak = 0;
    for (float x : captured) peak = std::max(peak, std::fabs(x));
    return peak;
  };
  cues.playSuccessCue();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (loud() < 0.02f && std::chrono::steady_clock::now() < deadline) {
    auto chunk = capture.drainSamples();
    captured.insert(captured.end(), chunk.begin(), chunk.end());
    std::this_thread::sleep_for(20ms);
  }
  capture.stop();
  EXPECT_GE(loud(), 0.02f);
  EXPECT_LE(loud(), 0.11f) << "the success cue plays at volume 0.1";
}

}  // namespace
}  // namespace murvel
