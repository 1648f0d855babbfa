/*
 * Tests how TextInjector places dictated text: through the clipboard and a paste key, or by an
 * inserter that writes the field itself. Fakes for clipboard, keystroke and focus record what they
 * are asked, and scheduled restores are collected in a queue instead of waiting for real time. A
 * usual run takes a snapshot, sets the text, posts the key and later puts the snapshot back,
 * unless the clipboard has changed or the keys have failed meanwhile. Expected log lines give the
 * reason when a wanted paste was not posted.
 */
#include "app/engine/text_injector.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/log.h"

namespace murvel {
namespace {

using Snapshot = TextInjector::Snapshot;

// A clipboard in memory. Its content is a list of items, each a list of type and data pairs, and
// `count` rises with each successful change, which lets the injector notice that someone else has
// written since.
struct FakeClipboard : TextInjector::Clipboard {
  Snapshot content;
  uint64_t count = 0;
  // The order of calls; Harness lets the keystroke fake write here too, so that setting the text
  // and posting the key can be compared in one list.
  std::vector<std::string> log;
  Snapshot snapshot() override {
    log.push_back("snapshot");
    return content;
  }
  bool refuses = false;
  bool setText(const std::string& text) override {
    log.push_back("set " + text);
    // A refusal is logged but changes neither content nor count, so the old clipboard is still
    // there afterwards.
    if (refuses) return false;
    content = {{{"text/plain", text}}};
    ++count;
    return true;
  }
  void restore(Snapshot s) override {
    log.push_back("restore");
    content = std::move(s);
    ++count;
  }
  uint64_t changeCount() const override { return count; }
  bool primaryWorks = true;
  std::string primary;
  bool setPrimaryText(const std::string& text) override {
    // Logged before the outcome is known, whereas `primary` changes only on success.
    log.push_back("primary " + text);
    if (primaryWorks) primary = text;
    return primaryWorks;
  }
  // Another application copies something.
  void userCopies(const std::string& text) {
    content = {{{"text/plain", text}}};
    ++count;
  }
};

// Records requested chords and successful posts separately: with `works` false a chord is still
// listed but `posted` stays the same. The pending flag and the failure counter imitate keys that
// are accepted first and whose result comes later.
struct FakeKeystroke : TextInjector::PasteKeystroke {
  bool works = true;
  int posted = 0;
  bool pending = false;  // the keys are still on their way
  bool keysPending() const override { return pending; }
  uint64_t failures = 0;
  uint64_t keyFailures() const override { return failures; }
  std::vector<std::string>* log = nullptr;
  std::vector<desktop::PasteChord> chords;
  bool post(desktop::PasteChord chord) override {
    if (log) log->push_back("keystroke");
    chords.push_back(chord);
    if (works) ++posted;
    return works;
  }
};

// Writes the text into the field itself, as AT-SPI insertion does.
struct FakeFieldInserter : TextInjector::PasteKeystroke {
  bool works = true;
  std::vector<std::string> inserted;
  // Reports failure, so an injector that tried a paste key instead of insert() could not appear to
  // succeed.
  bool post(desktop::PasteChord) override { return false; }
  bool insertsText() const override { return true; }
  bool insert(const std::string& text) override {
    if (works) inserted.push_back(text);
    return works;
  }
};

// Answers the questions about the focused window and field and counts most of them, so tests can
// also check which questions were left out.
struct FakeFocus : TextInjector::Focus {
  bool trusted = true;
  bool secure = false;
  int trustQueries = 0, secureQueries = 0;
  std::string appID;
  std::string frontmostAppID() override { return appID; }
  // Empty optional means the field cannot be read; an empty string means the caret stands at its
  // start.
  std::optional<std::string> before;
  int beforeQueries = 0;
  std::optional<std::string> textBeforeCaret() override {
    ++beforeQueries;
    return before;
  }
  bool isTrusted() override {
    ++trustQueries;
    return trusted;
  }
  bool isFocusedElementSecureField() override {
    ++secureQueries;
    return secure;
  }
};

// Wires an injector to the three fakes and starts with a clipboard item of two types. The injector
// comes last because members are built in the order of declaration and it needs the others. Its
// timer callback holds `this`, so a Harness must stay where it was created.
struct Harness {
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeKeystroke> keystroke = std::make_shared<FakeKeystroke>();
  std::shared_ptr<FakeFocus> focus = std::make_shared<FakeFocus>();
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  TextInjector injector{clipboard, keystroke, focus,
                        [this](std::chrono::milliseconds d, std::function<void()> fn) { timers.emplace_back(d, fn); }};
  Harness() {
    keystroke->log = &clipboard->log;
    clipboard->content = {{{"text/plain", "vorher"}, {"text/html", "<b>vorher</b>"}}};
  }
  // Runs callbacks until none is left, including those added by a callback on the way. A restore
  // that waits for keys schedules itself again, so calling this with `pending` set ends only if
  // something else stops the waiting.
  void runTimers() {
    while (!timers.empty()) {
      auto t = timers.front();
      // Taken out before it is called, because the callback may append to the same queue.
      timers.pop_front();
      EXPECT_EQ(t.first, TextInjector::kRestoreDelay);
      t.second();
    }
  }
  std::string text() const { return clipboard->content.empty() ? "" : clipboard->content[0][0].second; }
};

// The plain path: the log shows that the snapshot precedes the new text and the key follows it.
// Pasting before the text is set would insert the old clipboard.
TEST(TextInjector, PastesThenRestoresTheWholeClipboard) {
  Harness h;
  const Snapshot before = h.clipboard->content;
  EXPECT_EQ(h.injector.inject("Grüße", true, true), InsertionOutcome::pasted);
  EXPECT_EQ(h.clipboard->log, (std::vector<std::string>{"snapshot", "set Grüße", "keystroke"}));
  EXPECT_EQ(h.text(), "Grüße");
  h.runTimers();
  EXPECT_EQ(h.clipboard->content, before) << "every type of the item comes back";
}

// The counters pin the order of the checks: auto-paste, then trust, then the password field, then
// the key. With auto-paste off, nothing is asked at all. A password field is respected without a
// log line, as it is no failure.
TEST(TextInjector, CopiedOnlyCasesKeepTheTextAndRestoreNothing) {
  struct Case {
    const char* name;
    bool autoPaste, trusted, secure, keystrokeWorks;
    int trustQueries, secureQueries, keystrokes;
    std::vector<std::string> logged;  // why a wanted paste was not posted
  };
  const Case cases[] = {
      {"auto-paste off", false, true, false, true, 0, 0, 0, {}},
      {"not trusted", true, false, false, true, 1, 0, 0, {"paste.not_posted reason=keystrokes_unavailable"}},
      {"password field", true, true, true, true, 1, 1, 0, {}},
      {"no keystroke could be posted", true, true, false, false, 1, 1, 0, {"paste.not_posted reason=keystroke_failed"}},
  };
  std::vector<std::string> logged;
  // The sink is shared by the whole program and refers to the local `logged`, so it has to be
  // cleared before this test returns.
  setLogSink([&](std::string_view event, const LogFields& fields) {
    std::string line(event);
    for (const auto& [k, v] : fields) line += " " + k + "=" + v;
    logged.push_back(line);
  });
  for (const auto& c : cases) {
    logged.clear();
    Harness h;
    h.focus->trusted = c.trusted;
    h.focus->secure = c.secure;
    h.keystroke->works = c.keystrokeWorks;
    EXPECT_EQ(h.injector.inject("Text", c.autoPaste, true), InsertionOutcome::copiedOnly) << c.name;
    EXPECT_EQ(h.focus->trustQueries, c.trustQueries) << c.name;
    EXPECT_EQ(h.focus->secureQueries, c.secureQueries) << c.name;
    EXPECT_EQ(h.keystroke->posted, c.keystrokes) << c.name;
    // Without a paste there is no restore, although the caller asked for one; otherwise the text
    // would vanish before the user could paste it.
    EXPECT_TRUE(h.timers.empty()) << c.name;
    EXPECT_EQ(h.text(), "Text") << c.name;
    EXPECT_EQ(logged, c.logged) << c.name;
  }
  setLogSink({});
}

// The focused application's ID selects the chord. An unknown or empty ID gets Ctrl+V, while an
// application without a usable paste key gets no chord and the text stays copied.
TEST(TextInjector, TerminalsGetTheirOwnPasteKeyOrTheTextStaysCopied) {
  using C = desktop::PasteChord;
  using O = InsertionOutcome;
  struct Case {
    const char* appID;
    bool primaryWorks;
    O outcome;
    std::vector<C> chords;
    std::string primary;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"mousepad", true, O::pasted, {C::ctrlV}, "", {}},
      {"", true, O::pasted, {C::ctrlV}, "", {}},
      {"Gnome-terminal", true, O::pasted, {C::ctrlShiftV}, "", {}},
      {"foot", true, O::pasted, {C::ctrlShiftV}, "", {}},
      // xterm pastes PRIMARY: the text goes there as well
      {"XTerm", true, O::pasted, {C::shiftInsert}, "Grüße", {}},
      {"XTerm", false, O::copiedOnly, {}, "", {"paste.not_posted reason=primary_refused"}},
      {"Eterm", true, O::copiedOnly, {}, "", {"paste.not_posted reason=no_paste_key"}},
  };
  std::vector<std::string> logged;
  setLogSink([&](std::string_view event, const LogFields& fields) {
    std::string line(event);
    for (const auto& [k, v] : fields) line += " " + k + "=" + v;
    logged.push_back(line);
  });
  for (const auto& c : cases) {
    logged.clear();
    Harness h;
    h.focus->appID = c.appID;
    h.clipboard->primaryWorks = c.primaryWorks;
    EXPECT_EQ(h.injector.inject("Grüße", true, true), c.outcome) << c.appID;
    // For XTerm with PRIMARY refused this list must be empty: Shift+Insert would paste whatever
    // PRIMARY held before.
    EXPECT_EQ(h.keystroke->chords, c.chords) << c.appID;
    EXPECT_EQ(h.clipboard->primary, c.primary) << c.appID;
    EXPECT_EQ(h.text(), "Grüße") << c.appID;
    EXPECT_EQ(logged, c.logged) << c.appID;
    // Copied only: the text stays for the user's own paste, nothing is restored.
    EXPECT_EQ(h.timers.size(), c.outcome == O::pasted ? 1u : 0u) << c.appID;
  }
  setLogSink({});
  // With automatic pasting off the user pastes into xterm with Shift+Insert: PRIMARY too.
  for (const char* appID : {"XTerm", "mousepad"}) {
    Harness h;
    h.focus->appID = appID;
    EXPECT_EQ(h.injector.inject("Grüße", false, true), O::copiedOnly);
    EXPECT_TRUE(h.keystroke->chords.empty());
    // Only xterm needs the second copy; for mousepad PRIMARY must stay untouched.
    EXPECT_EQ(h.clipboard->primary, std::string(appID) == "XTerm" ? "Grüße" : "") << appID;
  }
}

// A space is added only when neither side brings one and the text before the caret is known and
// does not end in an opening bracket. So "Ende." and "Neu" give " Neu", while "zwölf " and
// "Ollollo" stay as they are.
TEST(TextInjector, SpaceWhereTheFieldsTextAndTheDictationWouldRunTogether) {
  struct Case {
    std::optional<std::string> before;
    const char* text;
    const char* placed;
  };
  const Case cases[] = {
      {"…zwölf", "Ollollo", " Ollollo"}, {"Ende.", "Neu", " Neu"},
      {"zwölf ", "Ollollo", "Ollollo"},  {"Zeile\n", "Ollollo", "Ollollo"},
      {"", "Ollollo", "Ollollo"},                                               // the field's start
      {"(", "Ollollo", "Ollollo"},       {std::nullopt, "Ollollo", "Ollollo"},  // the field cannot be read
      {"zwölf", " Ollollo", " Ollollo"},                                        // the text brings its space
  };
  for (const auto& c : cases) {
    Harness h;
    h.focus->before = c.before;
    EXPECT_EQ(h.injector.inject(c.text, true, false), InsertionOutcome::pasted) << c.text;
    EXPECT_EQ(h.text(), c.placed) << c.before.value_or("(unknown)");

    // The same for an inserter that writes the field itself.
    auto inserter = std::make_shared<FakeFieldInserter>();
    // This one shares the clipboard and focus of the harness, but its timer callback does nothing,
    // as no restore is looked at here.
    TextInjector direct(h.clipboard, inserter, h.focus, [](std::chrono::milliseconds, std::function<void()>) {});
    EXPECT_EQ(direct.inject(c.text, true, false), InsertionOutcome::pasted);
    EXPECT_EQ(inserter->inserted, std::vector<std::string>{c.placed}) << c.before.value_or("(unknown)");
  }
  // Only copied: the user pastes it wherever they like, without a space in front.
  Harness copied;
  copied.focus->before = "zwölf";
  EXPECT_EQ(copied.injector.inject("Ollollo", false, false), InsertionOutcome::copiedOnly);
  EXPECT_EQ(copied.text(), "Ollollo");
  // The field's text is not even read when nothing will be pasted into it.
  EXPECT_EQ(copied.focus->beforeQueries, 0);
}

// An inserter that succeeds leaves the clipboard at "vorher". In the other cases the text goes to
// the clipboard for the user's own paste, and if that is refused too, the outcome is notPlaced.
TEST(TextInjector, InserterThatWritesTheFieldLeavesTheClipboardOrFallsBackToIt) {
  struct Case {
    const char* name;
    bool autoPaste, trusted, secure, inserts, clipboardRefuses;
    InsertionOutcome outcome;
    std::vector<std::string> inserted;
    std::string clipboard;  // afterwards
    std::vector<std::string> logged;
  };
  using O = InsertionOutcome;
  const Case cases[] = {
      {"inserted", true, true, false, true, false, O::pasted, {"Grüße"}, "vorher", {}},
      {"auto-paste off", false, true, false, true, false, O::copiedOnly, {}, "Grüße", {}},
      {"not trusted", true, false, false, true, false, O::copiedOnly, {}, "Grüße",
       {"paste.not_posted reason=keystrokes_unavailable"}},
      {"password field", true, true, true, true, false, O::copiedOnly, {}, "Grüße", {}},
      {"field took nothing", true, true, false, false, false, O::copiedOnly, {}, "Grüße",
       {"paste.not_posted reason=insertion_failed"}},
      {"field took nothing, clipboard refused", true, true, false, false, true, O::notPlaced, {}, "vorher",
       {"paste.not_posted reason=clipboard_refused"}},
  };
  std::vector<std::string> logged;
  setLogSink([&](std::string_view event, const LogFields& fields) {
    std::string line(event);
    for (const auto& [k, v] : fields) line += " " + k + "=" + v;
    logged.push_back(line);
  });
  for (const auto& c : cases) {
    logged.clear();
    auto clipboard = std::make_shared<FakeClipboard>();
    clipboard->content = {{{"text/plain", "vorher"}}};
    clipboard->refuses = c.clipboardRefuses;
    auto inserter = std::make_shared<FakeFieldInserter>();
    inserter->works = c.inserts;
    auto focus = std::make_shared<FakeFocus>();
    focus->trusted = c.trusted;
    focus->secure = c.secure;
    int timers = 0;
    TextInjector injector(clipboard, inserter, focus, [&](std::chrono::milliseconds, std::function<void()>) { ++timers; });
    EXPECT_EQ(injector.inject("Grüße", c.autoPaste, true), c.outcome) << c.name;
    EXPECT_EQ(inserter->inserted, c.inserted) << c.name;
    EXPECT_EQ(clipboard->content.front().front().second, c.clipboard) << c.name;
    // Holds although restore is requested each time: either the clipboard was never changed or the
    // dictated text is meant to stay on it.
    EXPECT_EQ(timers, 0) << c.name << ": nothing to restore";
    EXPECT_EQ(logged, c.logged) << c.name;
  }
  setLogSink({});
}

TEST(TextInjector, NoPasteWhenTheTextCouldNotBePlaced) {
  Harness h;
  h.clipboard->refuses = true;
  EXPECT_EQ(h.injector.inject("Text", true, true), InsertionOutcome::notPlaced);
  EXPECT_EQ(h.keystroke->posted, 0) << "a paste would insert the old clipboard";
  EXPECT_TRUE(h.timers.empty());
  // Not even copied, also with auto-paste off: the text is not on the clipboard.
  EXPECT_EQ(h.injector.inject("Text", false, true), InsertionOutcome::notPlaced);
  EXPECT_EQ(h.text(), "vorher");
}

// Collects the cases that decide whether a restore is scheduled and whether a scheduled one still
// writes when its time comes.
TEST(TextInjector, RestoreRules) {
  // Empty clipboard before: nothing to restore.
  Harness empty;
  empty.clipboard->content.clear();
  EXPECT_EQ(empty.injector.inject("Text", true, true), InsertionOutcome::pasted);
  EXPECT_TRUE(empty.timers.empty());

  // A clipboard whose owner never answered (an item without a type) is none either: the
  // dictated text stays, at the end of a live stream as well.
  for (const bool live : {false, true}) {
    Harness unread;
    unread.clipboard->content = {{}};
    if (live) unread.injector.beginLiveStream(true);
    // In a live stream the single call passes no restore, since that is the job of endLiveStream.
    EXPECT_EQ(unread.injector.inject("Text", true, !live), InsertionOutcome::pasted);
    if (live) unread.injector.endLiveStream(true);
    EXPECT_TRUE(unread.timers.empty()) << (live ? "live" : "single");
    EXPECT_EQ(unread.text(), "Text");
  }

  // The user copies within the delay: their copy stays.
  Harness copied;
  copied.injector.inject("Text", true, true);
  copied.clipboard->userCopies("neu");
  copied.runTimers();
  EXPECT_EQ(copied.text(), "neu");

  // Restore off: the text stays.
  Harness off;
  off.injector.inject("Text", true, false);
  EXPECT_TRUE(off.timers.empty());

  // Two injects within the delay: the first restore is dropped, the second brings back
  // what the clipboard held just before it.
  Harness twice;
  twice.injector.inject("Eins", true, true);
  twice.injector.inject("Zwei", true, true);
  twice.runTimers();
  // The second snapshot was taken when "Eins" was on the clipboard, so that comes back and not
  // "vorher".
  EXPECT_EQ(twice.text(), "Eins");
}

// When the delay has passed, the injector first asks whether keys are pending. If so, it waits for
// another full delay; if not, it compares the failure counter and the clipboard's change count
// before it writes.
TEST(TextInjector, TheRestoreWaitsForKeysStillOnTheirWay) {
  Harness h;
  const Snapshot before = h.clipboard->content;
  h.keystroke->pending = true;
  ASSERT_EQ(h.injector.inject("Grüße", true, true), TextInjector::Outcome::pasted);
  // The portal has not answered the keys yet: a restore now would paste the old clipboard.
  for (int i = 0; i < 3; ++i) {
    // Exactly one timer at each turn: the callback schedules one successor and does not pile up
    // several.
    ASSERT_EQ(h.timers.size(), 1u);
    auto t = h.timers.front();
    h.timers.pop_front();
    EXPECT_EQ(t.first, TextInjector::kRestoreDelay);
    t.second();
    EXPECT_EQ(h.text(), "Grüße") << i;
  }
  // Once they have arrived, the next turn brings the clipboard back.
  h.keystroke->pending = false;
  h.runTimers();
  EXPECT_EQ(h.clipboard->content, before);

  // Keys that fail on their way pasted nothing: the dictated text stays on the clipboard.
  Harness failed;
  failed.keystroke->pending = true;
  failed.injector.inject("Text", true, true);
  // The counter rises only after inject has returned, so the failure can be noticed only by
  // comparing it with its earlier value at restore time.
  failed.keystroke->failures = 1;
  failed.keystroke->pending = false;
  failed.runTimers();
  EXPECT_EQ(failed.text(), "Text");

  // The user copies while the keys wait: their copy stays, and nothing waits on.
  Harness copied;
  copied.keystroke->pending = true;
  copied.injector.inject("Text", true, true);
  copied.clipboard->userCopies("neu");
  // `pending` is still true here, so this call returns only because the user's copy ends the
  // waiting.
  copied.runTimers();
  EXPECT_EQ(copied.text(), "neu");
}

// The snapshot is taken once at the beginning, sentences are injected without a restore of their
// own, and a single restore follows the end. A snapshot for each sentence would bring back the
// previous sentence instead of "vorher".
TEST(TextInjector, LiveStreamKeepsOneSnapshotUntilTheEnd) {
  Harness h;
  h.injector.beginLiveStream(true);
  EXPECT_TRUE(h.injector.hasSavedLiveClipboard());
  h.injector.inject("Satz eins.", true, false);
  h.injector.inject("Satz zwei.", true, false);
  h.injector.inject("Rest.", true, false);
  EXPECT_TRUE(h.timers.empty()) << "no restore per sentence";
  h.injector.endLiveStream(true);
  // The saved clipboard has already passed to the scheduled restore, so the stream holds none,
  // even before the timer runs.
  EXPECT_FALSE(h.injector.hasSavedLiveClipboard());
  h.runTimers();
  EXPECT_EQ(h.text(), "vorher");

  // Something else writes after the end: the saved clipboard is dropped.
  Harness other;
  other.injector.beginLiveStream(true);
  other.injector.inject("Satz.", true, false);
  other.injector.endLiveStream(true);
  other.clipboard->userCopies("neu");
  other.runTimers();
  EXPECT_EQ(other.text(), "neu");

  // Restore off at the end, or a stream begun without restore: nothing is written.
  Harness noRestore;
  noRestore.injector.beginLiveStream(true);
  noRestore.injector.inject("Satz.", true, false);
  noRestore.injector.endLiveStream(false);
  EXPECT_TRUE(noRestore.timers.empty());
  // Ending without restore also discards the snapshot, so it cannot leak into a later stream.
  EXPECT_FALSE(noRestore.injector.hasSavedLiveClipboard());

  Harness begunOff;
  begunOff.injector.beginLiveStream(false);
  EXPECT_FALSE(begunOff.injector.hasSavedLiveClipboard());
  // The wish at the end cannot make up for the snapshot that was not taken at the beginning.
  begunOff.injector.endLiveStream(true);
  EXPECT_TRUE(begunOff.timers.empty());

  Harness never;
  never.injector.endLiveStream(true);  // without a beginning: nothing
  EXPECT_TRUE(never.timers.empty());
}

}  // namespace
}  // namespace murvel
