// The lines between the application and the HUD helper: every state comes through
// whole, every click has its line, and nothing malformed or oversized is taken.
#include <gtest/gtest.h>

#include "app/ui/hud_helper_messages.h"
#include "app/ui/hud_model.h"

namespace murvel {
namespace {

// Sends HUD states, show and hide commands and click events through their line encoding and back,
// then compares what was decoded with what went in. stateCommand wraps a snapshot as a state
// command, which the first test encodes, decodes and applies to a HudModel. The later tests feed
// the decoders lines they must refuse, and check how takeHudHelperLines cuts a growing buffer at
// line breaks. The pieces depend on each other: one command has to be one line, or the cutting
// would split it.
HudHelperCommand stateCommand(const HudSnapshot& s) {
  HudHelperCommand c;
  c.kind = HudHelperCommand::Kind::state;
  c.state = s;
  return c;
}

TEST(HudHelperMessages, EveryStateComesThroughWhole) {
  // The app id is set afterwards because done() is given just a text, a number and a flag here. It
  // has to survive the trip too, since the copied caption picks its paste key from it.
  DictationPhase copiedForTerminal = DictationPhase::done("für foot", 700, false);
  copiedForTerminal.targetAppID = "foot";
  const HudSnapshot states[] = {
      {DictationPhase::idle(), {}, 0, {}, false, {}},
      {DictationPhase::recording(true), {0.1f, 0.5f, 1.0f}, 3.25, {"Kate", "Locker · Chat", false, "EN"}, true, {}},
      {DictationPhase::transcribing(), {}, 0, {"", "Standard", true, ""}, false, {}},
      {DictationPhase::refining("Optimal (Empfohlen)"), {}, 0, {}, false, {}},
      {DictationPhase::done("Grüße aus Köln\nzweite Zeile „zitiert“", 1240, true), {}, 0, {}, false, {}},
      {DictationPhase::done("nur kopiert", 800, false), {}, 0, {}, false, {}},
      {copiedForTerminal, {}, 0, {}, false, {}},
      {DictationPhase::doneInHistoryOnly("nur im Verlauf", 800), {}, 0, {}, false, {}},
      {DictationPhase::learnSuggestion("kuber netes", "Kubernetes"), {}, 0, {}, false, {}},
      {DictationPhase::error("Der Audiodienst ist nicht erreichbar"), {}, 0, {}, false, {}},
      // A recording without a speech model, and a meeting that has the HUD.
      {DictationPhase::recording(false, true), {}, 1.5, {}, false, {}},
      {DictationPhase::idle(), {}, 0, {}, false, {true, 754.5, "Zoom"}},
  };
  // Each snapshot is encoded on its own, and the trace prints the encoded line so that a failure
  // shows which state broke.
  for (const HudSnapshot& s : states) {
    const QByteArray line = encodeHudHelperCommand(stateCommand(s));
    SCOPED_TRACE(line.toStdString());
    ASSERT_TRUE(line.endsWith('\n'));
    // The done text with "\n" inside is the case that matters: the break has to be escaped in the
    // encoding, leaving the terminator as the single raw '\n'.
    EXPECT_EQ(line.count('\n'), 1) << "one line, also for text with line breaks";
    const auto back = decodeHudHelperCommand(line);
    // Checked with ASSERT because the lines below dereference the result, and an empty optional
    // must end the test here.
    ASSERT_TRUE(back);
    ASSERT_EQ(back->kind, HudHelperCommand::Kind::state);
    EXPECT_EQ(back->state.phase, s.phase);
    // The bars are compared exactly. 0.1f has no exact binary form, so the encoding must write
    // enough digits to read back the same float.
    EXPECT_EQ(back->state.bars, s.bars);
    EXPECT_EQ(back->state.elapsed, s.elapsed);
    EXPECT_EQ(back->state.context.appName, s.context.appName);
    EXPECT_EQ(back->state.context.modeName, s.context.modeName);
    EXPECT_EQ(back->state.context.commandMode, s.context.commandMode);
    EXPECT_EQ(back->state.context.translationCode, s.context.translationCode);
    EXPECT_EQ(back->state.demoPinned, s.demoPinned);
    EXPECT_EQ(back->state.meeting, s.meeting);

    // Applied to a model, the model holds it.
    HudModel model;
    // A second trip, from the snapshot into a fresh model and out again through hudSnapshotOf, so
    // that the two functions are held to be inverses for these fields.
    applyHudSnapshot(model, back->state);
    const HudSnapshot held = hudSnapshotOf(model);
    EXPECT_EQ(held.phase, s.phase);
    EXPECT_EQ(held.bars, s.bars);
    EXPECT_EQ(held.context.modeName, s.context.modeName);
    EXPECT_EQ(held.meeting, s.meeting);
  }
}

TEST(HudHelperMessages, ShowHideAndEvents) {
  for (HudPlacement p : {HudPlacement::topNotch, HudPlacement::bottomCenter}) {
    HudHelperCommand c;
    c.kind = HudHelperCommand::Kind::show;
    c.placement = p;
    // Both placements are tried, so a decoder that fell back to one fixed placement would fail on
    // the other.
    const auto back = decodeHudHelperCommand(encodeHudHelperCommand(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, HudHelperCommand::Kind::show);
    EXPECT_EQ(back->placement, p);
  }
  HudHelperCommand hide;
  hide.kind = HudHelperCommand::Kind::hide;
  EXPECT_EQ(decodeHudHelperCommand(encodeHudHelperCommand(hide))->kind, HudHelperCommand::Kind::hide);
  for (HudHelperEvent e : {HudHelperEvent::shown, HudHelperEvent::clickPill, HudHelperEvent::clickRecordingDot,
                           HudHelperEvent::acceptLearnedWord, HudHelperEvent::dismissLearnedWord}) {
    // Comparing the optional directly with e also fails when nothing was decoded, so no separate
    // check is needed.
    EXPECT_EQ(decodeHudHelperEvent(encodeHudHelperEvent(e)), e) << encodeHudHelperEvent(e).toStdString();
  }
}

TEST(HudHelperMessages, MalformedLinesAreNotTaken) {
  // The table goes from text that is no JSON object, through an unknown placement and two commands
  // in one object, to an unknown phase, a state that is no object and an unknown key.
  const char* commands[] = {
      "",
      "kein JSON",
      "[1,2]",
      R"({"show":"left"})",
      R"({"show":"top","hide":true})",
      R"({"state":{"phase":{"kind":"sleeping"}}})",
      R"({"state":"recording"})",
      R"({"quit":true})",
  };
  for (const char* line : commands) EXPECT_FALSE(decodeHudHelperCommand(line)) << line;
  for (const char* line : {"", R"({"event":"clickEverything"})", R"({"click":"pill"})"}) {
    EXPECT_FALSE(decodeHudHelperEvent(line)) << line;
  }
}

TEST(HudHelperMessages, LinesAreCutAndOversizedOnesDropped) {
  // The buffer is changed by the call: finished lines are taken out without their '\n', and the
  // unfinished "dr" stays until "ei\n" completes it to "drei".
  QByteArray buffer = "eins\nzwei\ndr";
  EXPECT_EQ(takeHudHelperLines(buffer), (QList<QByteArray>{"eins", "zwei"}));
  EXPECT_EQ(buffer, "dr");
  buffer += "ei\n";
  EXPECT_EQ(takeHudHelperLines(buffer), (QList<QByteArray>{"drei"}));
  EXPECT_TRUE(buffer.isEmpty());

  // A complete line that is too long is skipped, the next one is read.
  buffer = QByteArray(kHudHelperMaxLine + 1, 'x') + "\nvier\n";
  // One byte over the limit is enough to lose the line, but the buffer stays usable: reading goes
  // on after its '\n', so "vier" still arrives.
  EXPECT_EQ(takeHudHelperLines(buffer), (QList<QByteArray>{"vier"}));
  // An unfinished one that is already too long is thrown away.
  buffer = QByteArray(kHudHelperMaxLine + 1, 'x');
  EXPECT_TRUE(takeHudHelperLines(buffer).isEmpty());
  EXPECT_TRUE(buffer.isEmpty());
}

}  // namespace
}  // namespace murvel
