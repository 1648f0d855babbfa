// The GUI thread with a heavy user's workspace (24 MB, mostly meeting transcripts): a
// dictation, the settings page's switches, the bus's LatestDictation and a meeting edit
// must never hold the window. A watchdog on the GUI thread measures how late its timer
// fires around each action; a save that wrote and fsynced the whole workspace on the GUI
// thread took about 300 ms here.
//
// The bound is generous, since the machine may be loaded: the figures are printed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/shortcuts_adaptor.h"
#include "app/shell/stall_watchdog.h"
#include "app/state/meeting_state.h"
#include "app/state/state_fixture.h"
#include "app/ui/page_driver.h"
#include "app/ui/ui_test_support.h"
#include "core/workspace/workspace_store.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::StateHarness;
using uitest::QmlScene;

constexpr milliseconds kGenerousBound{250};

// 250 dictations and 40 meetings of 1500 segments: about 24 MB on disk.
MurvelWorkspaceData heavyWorkspace() {
  MurvelWorkspaceData w;
  w.settings.hasCompletedOnboarding = true;
  const std::string sentence(240, 'x');
  for (int i = 0; i < 250; ++i) {
    DictationRecord r;
    r.id = Uuid::random();
    r.createdAt = wholeSeconds(std::chrono::system_clock::now() - std::chrono::minutes(i));
    r.rawText = r.finalText = "Diktat " + std::to_string(i) + " " + sentence;
    r.modeID = "mode.standard";
    r.modeName = "Standard";
    r.engineName = "Kompakt";
    w.history.push_back(r);
  }
  for (int m = 0; m < 40; ++m) {
    MeetingRecord meeting;
    meeting.id = Uuid::random();
    meeting.title = "Meeting " + std::to_string(m);
    meeting.createdAt = wholeSeconds(std::chrono::system_clock::now() - std::chrono::hours(m));
    for (int s = 0; s < 1500; ++s) {
      TranscriptSegment segment;
      segment.id = Uuid::random();
      segment.startSeconds = s * 12.0;
      segment.endSeconds = s * 12.0 + 11.0;
      segment.speaker = s % 2 ? "Teilnehmer" : "Ich";
      segment.text = sentence;
      meeting.segments.push_back(std::move(segment));
    }
    meeting.durationSeconds = 1500 * 12.0;
    w.meetings.push_back(std::move(meeting));
  }
  return w;
}

// Runs the event loop for `ms`, so that the watchdog's timer ticks.
void spin(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(GuiStall, AHeavyWorkspaceNeverHoldsTheWindow) {
  StateHarness h(
      [](const fs::path& folder) { ASSERT_TRUE(MurvelStore(folder / "workspace-v2.json").save(heavyWorkspace())); });
  const auto bytes = fs::file_size(h.folder / "workspace-v2.json");
  ASSERT_GT(bytes, 20u * 1024u * 1024u);
  ASSERT_EQ(h.state->workspace().meetings.size(), 40u);
  auto settings =
      std::make_unique<QmlScene>(QStringLiteral("import Murvel.Views\nSettingsSlot { width: 900; height: 2800 }"),
                                 testing::slotFeatures(*h.state, QStringLiteral("SettingsSlot")));
  ASSERT_TRUE(settings->root()) << settings->errors().toStdString();
  settings->settle();
  QObject bus;
  auto* shortcuts = new ShortcutsAdaptor(&bus, *h.shortcuts);
  shortcuts->answerLatestFrom(h.state.get());

  StallWatchdog watchdog;
  struct Step {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"dictation",
       [&] {
         h.context->snapshot = ActiveAppSnapshot{"Kate", "kate", "Notizen", std::nullopt};
         h.audio->nextStop = {testing::speechSamples(1.0), 1.0, 0.5f};
         h.speech->say("hallo welt", 10);
         h.state->dictation().startDictation(false);
         h.state->dictation().stopAndProcessDictation();
         h.advance(160);
       }},
      {"settings switches",
       [&] {
         for (const char* control :
              {"muteSwitch", "cuesSwitch", "muteSwitch", "cuesSwitch", "hotkeyChip3", "hotkeyChip0"})
           ASSERT_TRUE(settings->click(QString::fromLatin1(control))) << control;
       }},
      {"latest dictation", [&] { EXPECT_EQ(shortcuts->LatestDictation().toStdString(), "hallo welt."); }},
      {"meeting rename",
       [&] {
         h.state->meetings().renameMeetingSpeaker(h.state->workspace().meetings.front().id, std::string("Ich"),
                                                  std::string("Anna"));
       }},
  };
  for (const auto& step : steps) {
    spin(50);
    const milliseconds before = watchdog.meter().worst();
    step.act();
    spin(200);
    std::printf("%-18s worst GUI-thread stall so far %lld ms (before the step %lld ms)\n", step.name,
                static_cast<long long>(watchdog.meter().worst().count()), static_cast<long long>(before.count()));
  }
  watchdog.pause();
  ASSERT_TRUE(h.state->workspaceHolder().flush());

  std::printf("workspace %.1f MB: worst GUI-thread stall %lld ms, %zu over %lld ms in %zu ticks\n",
              static_cast<double>(bytes) / (1024.0 * 1024.0), static_cast<long long>(watchdog.meter().worst().count()),
              watchdog.meter().stallsOverBound(), static_cast<long long>(StallWatchdog::kBound.count()),
              watchdog.meter().ticks());
  EXPECT_LT(watchdog.meter().worst(), kGenerousBound);
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().history.front().finalText, "hallo welt.");
}

// The meter's arithmetic: lateness beyond one period, the worst kept, stalls over the
// bound counted, a pause starting afresh.
TEST(GuiStall, MeterCountsLateTicks) {
  struct Case {
    std::vector<int> ticks;
    bool pauseBeforeLast;
    int worst;
    std::size_t stalls;
  } cases[] = {
      {{0, 10, 20, 30}, false, 0, 0},  {{0, 10, 70, 80}, false, 50, 0},  // exactly the bound is no stall
      {{0, 10, 71, 81}, false, 51, 1}, {{0, 310, 320, 700}, false, 370, 2},
      {{0, 10, 20, 900}, true, 0, 0},  // the paused gap is not measured
  };
  for (const auto& c : cases) {
    StallMeter meter(milliseconds(10), milliseconds(50));
    for (size_t i = 0; i < c.ticks.size(); ++i) {
      if (c.pauseBeforeLast && i + 1 == c.ticks.size()) meter.pause();
      meter.tick(milliseconds(c.ticks[i]));
    }
    EXPECT_EQ(meter.worst(), milliseconds(c.worst)) << c.ticks.back();
    EXPECT_EQ(meter.stallsOverBound(), c.stalls) << c.ticks.back();
    EXPECT_EQ(meter.ticks(), c.ticks.size());
  }
}

}  // namespace
}  // namespace murvel
