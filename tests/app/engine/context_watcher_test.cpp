/*
 * Checks what is read about the window in front, which running call its title or application
 * points to, and how a correction typed after a paste is noticed. Desktop, text fields and timers
 * are fakes, so a test decides what is on screen and when the next step runs. The watcher works as
 * a chain of timers: watch() schedules a first step, which looks for the pasted text and remembers
 * what surrounds it, and each later step reads the field again. An edit is first held as a
 * candidate and is reported only when a following step finds the field unchanged.
 */
#include <gtest/gtest.h>

#include <deque>
#include <unistd.h>

#include "app/engine/active_app_context.h"
#include "app/engine/post_paste_correction_watcher.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;

// Counting the selection reads lets a test tell a selection that was not asked for from one that
// was asked for and came back empty.
struct FakeDesktop : ActiveAppContext::Desktop {
  std::optional<ActiveAppContext::FrontmostApp> front;
  bool trusted = true;
  std::optional<std::string> selection;
  int selectionReads = 0;
  std::optional<ActiveAppContext::FrontmostApp> frontmostApp() override { return front; }
  bool isTrusted() override { return trusted; }
  std::optional<std::string> selectedText(std::optional<int>) override {
    ++selectionReads;
    return selection;
  }
};

// The class fills both leading fields, which is why a foreign window is expected below with the
// same text as name and identifier. The default pid stands for another process; the test of the
// own window passes getpid() instead.
ActiveAppContext::FrontmostApp app(const std::string& cls, const std::string& title, int pid = 4242) {
  return {cls, cls, pid, title};
}

// The own window is reported under the product's name, without identifier or title, although the
// desktop is trusted and does supply a title.
TEST(ActiveAppContext, OwnWindowInFront) {
  FakeDesktop d;
  d.front = app("murvel", "Murvel Studio", static_cast<int>(::getpid()));
  d.selection = "Auswahl";
  const auto s = ActiveAppContext::capture(d, true);
  EXPECT_EQ(s.appName, std::optional<std::string>("Murvel"));
  EXPECT_FALSE(s.bundleID.has_value());
  EXPECT_FALSE(s.windowTitle.has_value());
  EXPECT_EQ(s.selectedText, std::optional<std::string>("Auswahl")) << "our own field's selection is read too";
}

// Name and identifier of the application are available without trust; title and selection are not.
// The selection needs both trust and the caller's request, the second argument of capture().
TEST(ActiveAppContext, TrustDecidesTitleAndSelection) {
  FakeDesktop d;
  d.front = app("firefox-esr", "Dokument – Firefox");
  d.selection = "x";
  d.trusted = false;
  auto s = ActiveAppContext::capture(d, true);
  EXPECT_EQ(s.appName, std::optional<std::string>("firefox-esr"));
  EXPECT_EQ(s.bundleID, std::optional<std::string>("firefox-esr"));
  EXPECT_FALSE(s.windowTitle.has_value());
  EXPECT_FALSE(s.selectedText.has_value());
  // An empty result alone would not prove this: without trust the selection must not even be
  // requested from the desktop.
  EXPECT_EQ(d.selectionReads, 0);

  d.trusted = true;
  s = ActiveAppContext::capture(d, false);
  EXPECT_EQ(s.windowTitle, std::optional<std::string>("Dokument – Firefox"));
  EXPECT_EQ(d.selectionReads, 0) << "only when asked";

  // With no window in front the result equals a default snapshot, so callers get empty fields and
  // not a leftover of the previous capture.
  d.front.reset();
  s = ActiveAppContext::capture(d, false);
  EXPECT_EQ(s, ActiveAppSnapshot{});
}

// The two limits act differently: a title that is too long is cut to 180 characters, while a
// selection over 4000 is dropped whole. Titles are also trimmed, selections are handed on with
// their white space.
TEST(ActiveAppContext, TitleAndSelectionRules) {
  EXPECT_EQ(ActiveAppContext::cleanTitle(std::string(250, 'a')), std::string(180, 'a'));
  // The limit counts characters, not bytes. 179 letters and one ä are 180 characters but 181 bytes
  // in UTF-8, and the second ä goes as a whole, so no half character is left at the end.
  EXPECT_EQ(ActiveAppContext::cleanTitle(std::string(179, 'a') + "ää"), std::string(179, 'a') + "ä");
  EXPECT_FALSE(ActiveAppContext::cleanTitle("   \t ").has_value());
  EXPECT_EQ(ActiveAppContext::cleanTitle("  Titel \n"), std::optional<std::string>("Titel"));

  EXPECT_FALSE(ActiveAppContext::cleanSelection(" \n\t ").has_value());
  // Surrounding blanks do not count towards the limit but stay in the result: these 4002
  // characters pass because 4000 remain after trimming.
  EXPECT_EQ(ActiveAppContext::cleanSelection(std::string(4000, 'x') + "  "), std::string(4000, 'x') + "  ");
  EXPECT_FALSE(ActiveAppContext::cleanSelection(std::string(4001, 'x')).has_value());
  EXPECT_EQ(ActiveAppContext::cleanSelection("Zeile\n"), std::optional<std::string>("Zeile\n"));

  ActiveAppSnapshot s;
  EXPECT_FALSE(s.hasSelectedText());
  // A selection that is present but blank counts as none.
  s.selectedText = " \n";
  EXPECT_FALSE(s.hasSelectedText());
  s.selectedText = " a ";
  EXPECT_TRUE(s.hasSelectedText());
}

// Titles match regardless of case and as part of a longer title. Where the title says nothing, is
// empty or is missing, the application's identifier decides. The bare word "Meeting" is not enough
// for a call.
TEST(CallDetector, TitlesThenApplications) {
  struct Case {
    std::optional<std::string> title, app, expected;
  };
  const Case cases[] = {
      {"Weekly – ZOOM MEETING", std::nullopt, "Zoom"},
      {"Planung | Microsoft Teams", std::nullopt, "Microsoft Teams"},
      {"Meet – abc-defg-hij - Chromium", std::nullopt, "Google Meet"},
      {"meet.google.com/abc-defg-hij", std::nullopt, "Google Meet"},
      {"huddle with whereby", std::nullopt, "Slack Huddle"},
      {"Jitsi Meet", std::nullopt, "Jitsi Meet"},
      {"Notizen", "com.microsoft.teams2", "Microsoft Teams"},
      {"Notizen", "zoom", "Zoom"},
      {std::nullopt, "teams-for-linux", "Microsoft Teams"},
      {"", "com.apple.FaceTime", "FaceTime"},
      {"Notizen", "org.gnome.gedit", std::nullopt},
      {"Meeting", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CallDetector::detectActiveCall(c.title, c.app), c.expected) << c.title.value_or("-") << " " << c.app.value_or("-");
  }
}

// The slice is what stands between the two anchors, trimmed. An empty anchor stands for the start
// or the end of the text, and an anchor that cannot be found gives no result.
TEST(PostPasteCorrectionWatcher, ExtractSlice) {
  using W = PostPasteCorrectionWatcher;
  EXPECT_EQ(W::extractSlice("Hallo Welt und so", "Hallo ", " und"), std::optional<std::string>("Welt"));
  EXPECT_EQ(W::extractSlice("  ganz  ", "", ""), std::optional<std::string>("ganz"));
  // "a " occurs at 0 and 6. Taking the last one starts the slice at 8, and the first " b" from
  // there is at 9, which leaves "Y".
  EXPECT_EQ(W::extractSlice("a X b a Y b", "a ", " b"), std::optional<std::string>("Y")) << "last prefix, first suffix after it";
  EXPECT_FALSE(W::extractSlice("weg", "Hallo", "").has_value());
  EXPECT_FALSE(W::extractSlice("Hallo weg", "Hallo", "Ende").has_value());
  // Anchors that touch give an empty slice, which is a found result and differs from the nullopt
  // of a lost anchor.
  EXPECT_EQ(W::extractSlice("AB", "A", "B"), std::optional<std::string>(""));
}

// Stands in for the accessibility access to the focused field. The counters show whether the field
// was read at all and whether the reference handed out was given back.
struct FakeFields : PostPasteCorrectionWatcher::Fields {
  bool trusted = true;
  bool editable = true;  // false: a password field
  std::optional<std::string> value;
  std::optional<std::string> front;
  int released = 0, reads = 0;
  bool isTrusted() override { return trusted; }
  std::optional<atspi::FieldRef> focusedEditableElement() override {
    if (!editable) return std::nullopt;
    return atspi::FieldRef{7};
  }
  std::optional<std::string> readValue(atspi::FieldRef) override {
    ++reads;
    return value;
  }
  void release(atspi::FieldRef) override { ++released; }
  std::optional<std::string> frontmostBundleID() override { return front; }
};

// The watcher is declared last because its initialiser copies `fields` and its callbacks use the
// containers above; it is also destroyed first, while these still exist.
struct WatcherHarness {
  using Candidate = PostPasteCorrectionWatcher::Candidate;
  std::shared_ptr<FakeFields> fields = std::make_shared<FakeFields>();
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::vector<std::pair<std::string, std::string>> detectorCalls;
  std::vector<Candidate> reported;
  PostPasteCorrectionWatcher watcher{
      [this](std::string_view pasted, std::string_view edited, const std::vector<DictionaryEntry>&) -> std::optional<Candidate> {
        detectorCalls.emplace_back(pasted, edited);
        // Text equal to the pasted one is no correction, so a field edited back to it would yield
        // no candidate.
        if (edited == pasted) return std::nullopt;
        return Candidate{"spoken", std::string(edited)};
      },
      fields, [this](std::chrono::milliseconds d, std::function<void()> fn) { timers.emplace_back(d, fn); }};

  void start(const std::string& pasted, std::optional<std::string> target = "org.gnome.gedit") {
    watcher.watch(pasted, target, {}, [this](const Candidate& c) { reported.push_back(c); });
  }
  // Runs the next step; false when nothing is scheduled.
  bool step() {
    // Steps run in the order they were scheduled and their delays are ignored. The timer is taken
    // off the queue before it runs, because running it usually appends the next one.
    if (timers.empty()) return false;
    auto t = timers.front();
    timers.pop_front();
    t.second();
    return true;
  }
};

// The pasted text is trimmed before the search, so its outer spaces belong to the anchors and not
// to the compared slice. The detector is asked only when the field has changed: one call for four
// steps. The report ends the watch and gives the field reference back once.
TEST(PostPasteCorrectionWatcher, ReportsARestingEditOnce) {
  WatcherHarness h;
  h.fields->value = "Liebe Anna, wir treffen uns mit Kubernetis morgen.";
  h.start(" treffen uns mit Kubernetis ");
  ASSERT_EQ(h.timers.front().first, 450ms);
  h.step();  // finds the text, anchors taken
  ASSERT_EQ(h.timers.front().first, 1500ms);
  h.step();  // unchanged, nothing held
  h.fields->value = "Liebe Anna, wir treffen uns mit Kubernetes morgen.";
  h.step();  // edit seen
  ASSERT_EQ(h.detectorCalls.size(), 1u);
  EXPECT_EQ(h.detectorCalls[0].first, "treffen uns mit Kubernetis");
  EXPECT_EQ(h.detectorCalls[0].second, "treffen uns mit Kubernetes");
  EXPECT_TRUE(h.reported.empty());
  h.step();  // unchanged: report
  ASSERT_EQ(h.reported.size(), 1u);
  EXPECT_EQ(h.reported[0].written, "treffen uns mit Kubernetes");
  EXPECT_FALSE(h.step()) << "the watch is over";
  EXPECT_FALSE(h.watcher.isWatching());
  EXPECT_EQ(h.fields->released, 1);
}

// For text that occurs twice the later occurrence is watched: its prefix is "Test eins. " and its
// suffix " Ende", so the edit yields "Test zwei.". Where the paste fills the whole field both
// anchors are empty, and the trimmed field is the slice.
TEST(PostPasteCorrectionWatcher, AnchorsComeFromTheLaterOccurrenceAndMayBeEmpty) {
  WatcherHarness twice;
  twice.fields->value = "Test eins. Test eins. Ende";
  twice.start("Test eins.");
  twice.step();
  twice.fields->value = "Test eins. Test zwei. Ende";
  twice.step();
  ASSERT_EQ(twice.detectorCalls.size(), 1u);
  EXPECT_EQ(twice.detectorCalls[0].second, "Test zwei.");

  WatcherHarness whole;
  whole.fields->value = "Hallo Welt";
  whole.start("Hallo Welt");
  whole.step();
  whole.fields->value = "  Hallo Welten ";
  whole.step();
  ASSERT_EQ(whole.detectorCalls.size(), 1u);
  EXPECT_EQ(whole.detectorCalls[0].second, "Hallo Welten");
}

// Without its anchors the edited text can no longer be located, so the held candidate must go;
// otherwise the next unchanged poll would report a text that is not in that place any more.
TEST(PostPasteCorrectionWatcher, ALostAnchorDropsTheCandidateAndPollingGoesOn) {
  WatcherHarness h;
  h.fields->value = "Vorne Wort hinten";
  h.start("Wort");
  h.step();
  h.fields->value = "Vorne Worte hinten";
  h.step();  // candidate held
  h.fields->value = "Worte";  // both anchors gone
  h.step();
  h.step();  // unchanged, but no candidate any more
  EXPECT_TRUE(h.reported.empty());
  EXPECT_TRUE(h.watcher.isWatching());
}

TEST(PostPasteCorrectionWatcher, EndsWithoutReport) {
  struct Case {
    const char* name;
    std::function<void(WatcherHarness&)> arrange;
    std::string pasted;
    // Whether watch() schedules anything. Trust and a minimum of four characters after trimming
    // are checked at once; the field is examined only in the first step, when its timer fires.
    bool scheduled;
  };
  const Case cases[] = {
      {"three characters", [](WatcherHarness&) {}, " abc ", false},
      {"not trusted", [](WatcherHarness& h) { h.fields->trusted = false; }, "abcd", false},
      {"password field", [](WatcherHarness& h) { h.fields->editable = false; }, "abcd", true},
      {"text not in the field", [](WatcherHarness& h) { h.fields->value = "etwas anderes"; }, "abcd", true},
      {"unreadable field", [](WatcherHarness& h) { h.fields->value.reset(); }, "abcd", true},
  };
  for (const auto& c : cases) {
    WatcherHarness h;
    h.fields->value = "xx abcd yy";
    c.arrange(h);
    h.start(c.pasted);
    EXPECT_EQ(!h.timers.empty(), c.scheduled) << c.name;
    while (h.step()) {
    }
    EXPECT_TRUE(h.reported.empty()) << c.name;
    EXPECT_FALSE(h.watcher.isWatching()) << c.name;
  }
  WatcherHarness password;
  password.fields->editable = false;
  password.start("abcd");
  password.step();
  EXPECT_EQ(password.fields->reads, 0) << "a password field is never read";
}

// The watch belongs to the application that received the paste. A different identifier in front
// ends it at the next poll, while a missing one is no evidence of a switch.
TEST(PostPasteCorrectionWatcher, SwitchingApplicationsEndsTheWatch) {
  WatcherHarness h;
  h.fields->value = "xx abcd yy";
  h.start("abcd", "org.gnome.gedit");
  h.step();
  h.fields->front.reset();  // no frontmost identifier: keeps watching
  h.step();
  EXPECT_TRUE(h.watcher.isWatching());
  h.fields->front = "firefox-esr";
  h.step();
  EXPECT_FALSE(h.watcher.isWatching());
}

// There are 15 polls after the step that takes the anchors: 14 run in the loop and the last sees
// "abce". The detector still makes a candidate of it, but no further poll follows that could
// confirm that the edit rests.
TEST(PostPasteCorrectionWatcher, AnEditFirstSeenAtTheLastPollIsNotReported) {
  WatcherHarness h;
  h.fields->value = "xx abcd yy";
  h.start("abcd");
  h.step();
  for (int poll = 1; poll < 15; ++poll) h.step();
  h.fields->value = "xx abce yy";
  h.step();  // the 15th poll sees the edit
  EXPECT_EQ(h.detectorCalls.size(), 1u);
  EXPECT_FALSE(h.step());
  EXPECT_TRUE(h.reported.empty());
}

// A scheduled timer cannot be taken back, so the first watch's step stays in the queue and has to
// recognise that it is outdated. Both watches report into the same list, so its single entry also
// shows that the first one stayed silent.
TEST(PostPasteCorrectionWatcher, ASecondWatchCancelsTheFirst) {
  WatcherHarness h;
  h.fields->value = "xx abcd yy efgh zz";
  h.start("abcd");
  h.start("efgh");
  h.step();  // the first watch's step: does nothing
  h.step();  // the second begins
  h.fields->value = "xx abcd yy efgi zz";
  h.step();
  h.step();
  ASSERT_EQ(h.reported.size(), 1u);
  EXPECT_EQ(h.reported[0].written, "efgi");

  // Cancelling before the first step means that the field is not read even once, though the timer
  // still fires.
  WatcherHarness cancelled;
  cancelled.fields->value = "xx abcd yy";
  cancelled.start("abcd");
  cancelled.watcher.cancel();
  while (cancelled.step()) {
  }
  EXPECT_EQ(cancelled.fields->reads, 0);
}

}  // namespace
}  // namespace murvel
