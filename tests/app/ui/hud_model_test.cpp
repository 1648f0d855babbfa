// The HUD model: change notifications and what each click asks of the state.

#include <gtest/gtest.h>

#include "app/ui/hud_model.h"
#include "ui_test_support.h"

namespace murvel {
namespace {

using uitest::SignalCounter;

// Drives a HudModel through its setters and click methods, and counts the signals that come out.
// The setters compare with the held value, so a repeat stays silent, while the derived texts
// (timer, destination, labels, captions) are read back after changes of phase or context. Clicks
// change nothing themselves here but ask for something through signals, and which one depends on
// the phase and on the demonstration pin. The counters are created at the point from which signals
// should count, so their place among the calls matters.
TEST(HudModel, NotifiesOnlyOnRealChanges) {
  HudModel model;
  SignalCounter phase(&model, &HudModel::phaseChanged);
  SignalCounter bars(&model, &HudModel::spectrumBarsChanged);
  SignalCounter elapsed(&model, &HudModel::recordingElapsedChanged);
  SignalCounter context(&model, &HudModel::contextChanged);

  // A new model is already idle, so this call brings no signal. Of the four calls two count: idle
  // to held recording, and held to hands-free.
  model.setPhase(DictationPhase::idle());
  model.setPhase(DictationPhase::recording(false));
  model.setPhase(DictationPhase::recording(false));
  model.setPhase(DictationPhase::recording(true));  // same case, other payload
  EXPECT_EQ(phase.count(), 2);

  // The list is compared by content: the second call passes a newly built list with the same 28
  // values and still stays silent.
  model.setSpectrumBars(QList<float>(28, 0.08f));
  model.setSpectrumBars(QList<float>(28, 0.08f));
  EXPECT_EQ(bars.count(), 1);

  model.setRecordingElapsed(3.4);
  model.setRecordingElapsed(3.4);
  EXPECT_EQ(elapsed.count(), 1);
  // The timer text cuts the fraction: 3.4 seconds read as 0:03.
  EXPECT_EQ(model.timerText(), QStringLiteral("0:03"));

  model.setContext({"Slack", "Standard", false, ""});
  model.setContext({"Slack", "Standard", false, ""});
  EXPECT_EQ(context.count(), 1);
  EXPECT_EQ(model.destination(), QStringLiteral("SLACK ERKANNT · STANDARD"));
}

TEST(HudModel, LabelsFollowPhaseAndContext) {
  HudModel model;
  model.setContext({"Slack", "Standard", false, ""});
  model.setPhase(DictationPhase::recording(false));
  EXPECT_EQ(model.recordingLabel(), QStringLiteral("LIVE"));
  model.setPhase(DictationPhase::recording(true));
  EXPECT_EQ(model.recordingLabel(), QStringLiteral("FREIHAND"));
  // Created after the two phase changes, so that it counts just the label change caused by the
  // context below.
  SignalCounter label(&model, &HudModel::recordingLabelChanged);
  // The phase stays hands-free and command mode alone is switched on. The label depends on both,
  // so a context change has to announce the label as well.
  model.setContext({"Slack", "Standard", true, ""});
  EXPECT_EQ(model.recordingLabel(), QStringLiteral("BEFEHL"));  // command mode wins over hands-free
  EXPECT_EQ(label.count(), 1);

  // The context still has command mode on from above, which is why the caption says BEARBEITET
  // instead of naming app and mode.
  model.setPhase(DictationPhase::done("Hallo", 900, true));
  EXPECT_EQ(model.doneCaption(), QStringLiteral("EINGEFÜGT · BEARBEITET"));
  model.setContext({"Slack", "Locker · Chat", false, ""});
  EXPECT_EQ(model.doneCaption(), QStringLiteral("EINGEFÜGT · SLACK · LOCKER"));
  model.setPhase(DictationPhase::done("Hallo", 900, false));
  EXPECT_EQ(model.doneCaption(), QStringLiteral("KOPIERT · MIT STRG+V EINFÜGEN"));
  // Copied for a terminal: its own paste key.
  DictationPhase forTerminal = DictationPhase::done("Hallo", 900, false);
  forTerminal.targetAppID = "foot";
  model.setPhase(forTerminal);
  EXPECT_EQ(model.doneCaption(), QStringLiteral("KOPIERT · MIT STRG+UMSCHALT+V EINFÜGEN"));
  // Created while the terminal caption is showing, so the one counted signal is the move from that
  // caption to the history one.
  SignalCounter caption(&model, &HudModel::doneCaptionChanged);
  model.setPhase(DictationPhase::doneInHistoryOnly("Hallo", 900));
  EXPECT_EQ(model.doneCaption(), QStringLiteral("NICHT EINGEFÜGT · TEXT IM VERLAUF"));
  EXPECT_EQ(caption.count(), 1);
  // The phase is done by now, and outside a recording the recording label is empty.
  EXPECT_TRUE(model.recordingLabel().isEmpty());

  model.setPhase(DictationPhase::learnSuggestion("kuber", "Kubernetes"));
  EXPECT_EQ(model.learnedWordLine(), QStringLiteral("„kuber“ → „Kubernetes“"));

  // A press without a speech model says so where the destination stands, at once.
  model.setContext({"Slack", "Standard", false, ""});
  // The destination has no signal of its own in this test: it is announced through contextChanged.
  // The phase change below must therefore raise that signal although the context stays the same,
  // or a bound view would keep the old text.
  SignalCounter destination(&model, &HudModel::contextChanged);
  model.setPhase(DictationPhase::recording(false, true));
  EXPECT_EQ(model.destination(), QStringLiteral("OHNE SPRACHMODELL · WIRD GESICHERT"));
  EXPECT_EQ(destination.count(), 1);
  model.setPhase(DictationPhase::recording(false));
  // The context was kept all along, so an ordinary recording brings the normal destination back.
  EXPECT_EQ(model.destination(), QStringLiteral("SLACK ERKANNT · STANDARD"));
}

TEST(HudModel, ClicksAskTheStateOnlyWhereTheyMeanSomething) {
  // The five numbers are the expected signal counts in the order stop, toggle, overview, accept,
  // dismiss.
  const struct {
    DictationPhase phase;
    bool pinned;
    int stop, toggle, overview, accept, dismiss;
    const char* why;
  } cases[] = {
      {DictationPhase::recording(false), false, 0, 0, 0, 0, 0, "held recording: the dot does nothing"},
      {DictationPhase::recording(true), false, 1, 0, 0, 0, 0, "hands-free: the dot stops"},
      {DictationPhase::recording(false), true, 0, 1, 0, 0, 0, "demonstration: the dot ends it"},
      {DictationPhase::recording(true), true, 0, 1, 0, 0, 0, "demonstration wins over hands-free"},
      {DictationPhase::done("x", 1, true), false, 0, 0, 1, 0, 0, "result: the pill opens the overview"},
      {DictationPhase::error("Fehler"), false, 0, 0, 0, 0, 0, "error: the pill does nothing"},
      {DictationPhase::learnSuggestion("a", "b"), false, 0, 0, 0, 1, 1,
       "suggestion: only its buttons act"},
      {DictationPhase::transcribing(), false, 0, 0, 0, 0, 0, "writing: nothing"},
  };
  for (const auto& c : cases) {
    HudModel model;
    model.setPhase(c.phase);
    model.setDemoPinned(c.pinned);
    SignalCounter stop(&model, &HudModel::stopRequested);
    SignalCounter toggle(&model, &HudModel::togglePreviewRequested);
    SignalCounter overview(&model, &HudModel::openOverviewRequested);
    SignalCounter accept(&model, &HudModel::acceptLearnedWordRequested);
    SignalCounter dismiss(&model, &HudModel::dismissLearnedWordRequested);
    // All four clicks go to the same model in one phase, so each row also shows which clicks are
    // ignored there. With a suggestion, for instance, the pill click must not open the overview
    // while accept and dismiss each give one signal.
    model.clickRecordingDot();
    model.clickPill();
    model.clickAcceptLearnedWord();
    model.clickDismissLearnedWord();
    EXPECT_EQ(stop.count(), c.stop) << c.why;
    EXPECT_EQ(toggle.count(), c.toggle) << c.why;
    EXPECT_EQ(overview.count(), c.overview) << c.why;
    EXPECT_EQ(accept.count(), c.accept) << c.why;
    EXPECT_EQ(dismiss.count(), c.dismiss) << c.why;
  }
}

}  // namespace
}  // namespace murvel
