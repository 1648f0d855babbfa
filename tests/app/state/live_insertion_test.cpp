// Live sentence insertion on a manual clock: the 0.25 s tick, the pause rule, the target
// application, and what becomes of sentences that could not be inserted.
#include <gtest/gtest.h>

#include "state_fixture.h"

namespace murvel {
namespace {

using testing::StateHarness;
using testing::speechSamples;
using Phase = DictationPhase;

// A finished dictation for Kate, the application of the harness's snapshot.
Phase forKate(Phase p) {
  // The target is part of a phase's equality, so an expected end phase has to carry it too.
  p.targetAppID = "kate";
  return p;
}

// Drives one live dictation through the harness: it feeds the meter, queues what the fake recorder
// and recogniser will hand out, and moves the clock. Nothing happens between the clock steps, so a
// test can change the world in the middle of a commit.
class Live {
public:
  explicit Live(StateHarness& h) : h(h) {
    // The snapshot names the target and frontmost says where the user is now. Commits need both to
    // be "kate"; a test leaves the target by changing frontmost alone.
    h.context->snapshot = ActiveAppSnapshot{"Kate", "kate", "Notizen", std::nullopt};
    h.context->frontmost = "kate";
  }
  void start() { h.state->dictation().startDictation(true); }
  void level(float v) {
    h.state->dictation().receiveSpectrum(std::vector<float>(28, 0.1f), v, 1.0);
    // The reading has to be delivered before the caller moves the clock, or the next tick would
    // still judge the old level.
    StateHarness::processEvents();
  }
  // Two seconds of speech, then silence up to the tick that commits: the pause starts at
  // the first silent tick (0.25 s in) and commits 1.65 s later, at the next tick.
  void sentence(std::vector<float> drained, const std::string& transcript, int delayMs = 0) {
    // Audio and transcript are queued before the clock moves, because the commit takes them inside
    // the second advance. With a delayMs the recognition is still running when this returns, which
    // is how tests get a sentence in flight.
    h.audio->drains.push_back(std::move(drained));
    h.speech->say(transcript, 50, delayMs);
    level(0.3f);
    h.advance(2000);
    level(0.0f);
    h.advance(2000);
  }
  void stop(std::vector<float> rest, double duration) {
    // The duration is the recorder's for the whole dictation, while the samples are what was left
    // since the last drain. They need not match: one second of rest may come with 9.0 s.
    h.audio->nextStop = {std::move(rest), duration, 0.5f};
    h.state->dictation().stopAndProcessDictation();
    // Enough for the stop to finish when nothing is in flight. A sentence whose recognition takes
    // 500 ms still holds it up after these 160 ms.
    h.advance(160);
  }
  StateHarness& h;
};

TEST(LiveInsertion, CommitsAtTheFirstTick1_65sIntoThePause) {
  StateHarness h;
  Live live(h);
  live.start();
  h.audio->drains.push_back(speechSamples(1.0));
  h.speech->say("erster satz", 50);
  live.level(0.3f);
  h.advance(2000);
  live.level(0.0f);
  h.advance(1750);  // first silent tick 0.25 s in; 1.5 s of pause at the last tick
  EXPECT_EQ(h.journal->count("recorder.drain"), 0u);
  // Four seconds in, the pause that began at the 2.25 s tick measures 1.75 s, the first tick value
  // past 1.65 s. The tick before it had 1.5 s.
  h.advance(250);
  EXPECT_EQ(h.journal->count("recorder.drain"), 1u);
  ASSERT_EQ(h.output->injections.size(), 1u);
  EXPECT_EQ(h.output->injections[0].text, "erster satz.");
  EXPECT_TRUE(h.output->injections[0].autoPaste);
  // A live sentence does not put the clipboard back itself; the live stream does that once, when
  // it ends.
  EXPECT_FALSE(h.output->injections[0].restoreClipboard);
  EXPECT_EQ(h.state->dictation().committedSentenceChunks(), std::vector<std::string>{"erster satz."});
  // A commit runs beside the recording and leaves its phase alone.
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(true));
  // The refinement of a live sentence has no selection and no context yet.
  EXPECT_FALSE(h.refinement->refineRequests.at(0).selectedText);
  EXPECT_FALSE(h.refinement->refineRequests.at(0).previousContext);
}

TEST(LiveInsertion, SentencesThenTheRestMakeOneRecordOfTheWholeRecording) {
  StateHarness h;
  // The archive check at the end needs a policy that keeps recordings.
  h.state->mutableWorkspace().settings.audioRetention = AudioRetentionPolicy::days7;
  Live live(h);
  live.start();
  live.sentence(speechSamples(1.0), "erster satz");
  live.sentence(speechSamples(1.0), "zweiter satz");
  ASSERT_EQ(h.output->injections.size(), 2u);
  // From the second insertion on, a leading space separates the text from what already stands in
  // the document. The stored chunks have no such space; they are joined when the record is made.
  EXPECT_EQ(h.output->injections[1].text, " zweiter satz.");
  // Each refinement is given the sentences committed before it as context, joined with spaces:
  // none, then one, then two.
  EXPECT_EQ(h.refinement->refineRequests.at(1).previousContext, "erster satz.");

  h.speech->say("dritter satz", 70);
  live.stop(speechSamples(1.0), 9.0);
  ASSERT_EQ(h.output->injections.size(), 3u);
  EXPECT_EQ(h.output->injections[2].text, " dritter satz.");
  EXPECT_FALSE(h.output->injections[2].restoreClipboard);  // the live stream's own restore follows
  EXPECT_EQ(h.journal->count("liveStream.end.restore"), 1u);
  EXPECT_EQ(h.refinement->refineRequests.at(2).previousContext, "erster satz. zweiter satz.");
  // The phase tells of the rest alone, 70 ms of recognition plus 7 ms of refinement, while the
  // record below has the text of all three parts.
  EXPECT_EQ(h.state->hud().phase(), forKate(Phase::done("dritter satz.", 77, true)));
  const DictationRecord& r = h.state->workspace().history.at(0);
  EXPECT_EQ(r.finalText, "erster satz. zweiter satz. dritter satz.");
  // The raw text joins the transcripts as recognised, so it lacks the full stops that refinement
  // added.
  EXPECT_EQ(r.rawText, "erster satz zweiter satz dritter satz");
  EXPECT_EQ(r.audioDurationSeconds, 9.0);
  // The archive holds all three sentences, not only the rest.
  ASSERT_TRUE(r.audioFileName);
  // Three parts of one second at 16 kHz: 3 x 16,000 = 48,000 samples. The two drained parts must
  // therefore be put in front of the rest.
  EXPECT_EQ(h.state->workspaceHolder().audioArchive().loadPCM16kMono(*r.audioFileName).size(), 48000u);
}

TEST(LiveInsertion, TooLittleGatedSpeechIsDroppedAndTheLoopWaitsForNewSpeech) {
  StateHarness h;
  Live live(h);
  live.start();
  // 0.4 s x 16,000 = 6,400 samples, under the 8,000 of half a second. The audio has been drained
  // by then, but no recognition starts.
  live.sentence(speechSamples(0.4), "kurz");  // 6,400 samples: below half a second
  EXPECT_EQ(h.journal->count("recorder.drain"), 1u);
  EXPECT_EQ(h.journal->count("transcribe"), 0u);
  // Four seconds would be long enough for another pause of 1.65 s, so a loop that did not wait for
  // new speech would drain again here.
  h.advance(4000);  // silence goes on: no second commit without new speech
  EXPECT_EQ(h.journal->count("recorder.drain"), 1u);
}

TEST(LiveInsertion, AwayFromTheTargetTicksAreSkippedWithoutDraining) {
  StateHarness h;
  Live live(h);
  live.start();
  h.audio->drains.push_back(speechSamples(1.0));
  h.speech->say("satz", 50);
  live.level(0.3f);
  h.advance(2000);
  // The switch comes before the silence. The three seconds that follow would be enough for a
  // commit in Kate, and the undrained second of speech stays with the recorder until the return.
  h.context->frontmost = "firefox";
  live.level(0.0f);
  h.advance(3000);
  EXPECT_EQ(h.journal->count("recorder.drain"), 0u);
  h.context->frontmost = "kate";
  h.advance(1750);  // the pause is measured from the first tick back in the target
  EXPECT_EQ(h.journal->count("recorder.drain"), 0u);
  h.advance(250);
  EXPECT_EQ(h.journal->count("recorder.drain"), 1u);
  EXPECT_EQ(h.output->injections.size(), 1u);
}

// Each case breaks a different step of the commit: the insertion place, the paste, the recognition
// or the refinement. In all four nothing is committed, and the sentence's audio must be kept for
// the stop.
TEST(LiveInsertion, WordsThatCouldNotBeInsertedAreRecognisedAgainAtTheStop) {
  enum class Why { switchedApp, copiedOnly, recognitionFailed, refinementUnanswered };
  for (Why why : {Why::switchedApp, Why::copiedOnly, Why::recognitionFailed, Why::refinementUnanswered}) {
    SCOPED_TRACE(static_cast<int>(why));
    StateHarness h;
    Live live(h);
    live.start();
    if (why == Why::copiedOnly) h.output->injectOutcome = InsertionOutcome::copiedOnly;
    if (why == Why::refinementUnanswered) h.refinement->refineError = "cancelled";
    if (why == Why::recognitionFailed) {
      h.audio->drains.push_back(speechSamples(1.0));
      // The same clock steps as sentence(), written out because the recogniser has to fail instead
      // of answering. The 500 ms make it end in the same later advance.
      h.speech->failSpeech("Fehler", 500);
      live.level(0.3f);
      h.advance(2000);
      live.level(0.0f);
      h.advance(2000);
    } else {
      live.sentence(speechSamples(1.0), "erster satz", 500);
    }
    // The commit began in Kate and its recognition is still running. The target has to be checked
    // again before inserting, not just at the tick.
    if (why == Why::switchedApp) h.context->frontmost = "firefox";
    h.advance(500);  // the commit ends
    EXPECT_TRUE(h.state->dictation().committedSentenceChunks().empty());
    // The causes set up through the fakes are removed, so the stop itself can succeed. For
    // switchedApp Firefox stays in front, and the final text is still handed to the output.
    h.output->injectOutcome = InsertionOutcome::pasted;
    h.refinement->refineError.reset();
    h.speech->say("erster satz und der rest", 90);
    live.stop(speechSamples(1.0), 6.0);
    // The stop recognised the sentence's audio together with the rest.
    EXPECT_EQ(h.speech->transcribedSampleCounts.back(), 32000u);
    // No chunk was committed, so the record is the stop's text alone, with nothing put in front of
    // it.
    EXPECT_EQ(h.state->workspace().history.at(0).finalText, "erster satz und der rest.");
    EXPECT_EQ(h.output->injections.back().text, "erster satz und der rest.");
  }
}

TEST(LiveInsertion, KeptWordsOutliveAStretchWithoutNearSpeech) {
  // The recorder's own gate: one second of kept speech before fifteen quiet ones is too
  // small a share of the audio for a gate that judges both together.
  const std::vector<float> quiet(15 * 16000, 0.0f);
  // The quiet stretch either arrives as a drained sentence of its own or as the rest at the stop.
  // Both ways the kept second must not be gated together with it: one second in sixteen is about 6
  // percent.
  enum class Then { quietSentenceThenSpokenRest, quietRest };
  for (Then then : {Then::quietSentenceThenSpokenRest, Then::quietRest}) {
    SCOPED_TRACE(static_cast<int>(then));
    StateHarness h;
    h.audio->nearFieldGate = true;
    Live live(h);
    live.start();
    // A sentence that was copied but not pasted is what makes the dictation keep its audio.
    h.output->injectOutcome = InsertionOutcome::copiedOnly;
    live.sentence(speechSamples(1.0), "erster satz");
    ASSERT_EQ(h.journal->count("transcribe"), 1u);
    ASSERT_TRUE(h.state->dictation().committedSentenceChunks().empty());
    h.output->injectOutcome = InsertionOutcome::pasted;
    std::string transcript = "erster satz";
    if (then == Then::quietSentenceThenSpokenRest) {
      // Loud enough for the meter, but nothing near the microphone: no sentence.
      h.audio->drains.push_back(quiet);
      live.level(0.3f);
      h.advance(2000);
      live.level(0.0f);
      h.advance(2000);
      EXPECT_EQ(h.journal->count("recorder.drain"), 2u);
      // The second drain happened, but the gate left nothing to recognise, so the count is still
      // that of the first sentence.
      EXPECT_EQ(h.journal->count("transcribe"), 1u);
      transcript = "erster satz und der rest";
      h.speech->say(transcript, 90);
      live.stop(speechSamples(1.0), 20.0);
      // 16,000 kept samples plus 16,000 of the rest; none of the 240,000 quiet ones got in.
      EXPECT_EQ(h.speech->transcribedSampleCounts.back(), 32000u);
    } else {
      h.speech->say(transcript, 90);
      live.stop(quiet, 17.0);
      // The rest contributes nothing here, yet the stop must not end as a silent one: the kept
      // 16,000 samples are still recognised.
      EXPECT_EQ(h.speech->transcribedSampleCounts.back(), 16000u);
    }
    EXPECT_EQ(h.journal->count("transcribe"), 2u);
    EXPECT_EQ(h.state->hud().phase(), forKate(Phase::done(transcript + ".", 97, true)));
    EXPECT_EQ(h.output->injections.back().text, transcript + ".");
    ASSERT_EQ(h.state->workspace().history.size(), 1u);
    EXPECT_EQ(h.state->workspace().history[0].finalText, transcript + ".");
  }
}

TEST(LiveInsertion, AFinalTextThatWasOnlyCopiedStaysOnTheClipboard) {
  StateHarness h;
  Live live(h);
  live.start();
  live.sentence(speechSamples(1.0), "erster satz");
  ASSERT_EQ(h.output->injections.size(), 1u);
  // Changed after the first sentence was pasted, so this touches the final text alone.
  h.output->injectOutcome = InsertionOutcome::copiedOnly;
  h.speech->say("rest", 10);
  live.stop(speechSamples(1.0), 5.0);
  // The last argument is false because the text was not pasted; the time is 10 ms of recognition
  // plus 7 ms of refinement.
  EXPECT_EQ(h.state->hud().phase(), forKate(Phase::done("rest.", 17, false)));
  ASSERT_EQ(h.output->injections.size(), 2u);
  EXPECT_FALSE(h.output->injections[1].restoreClipboard);
  // The clipboard saved when the live stream began is dropped, not put back over the text.
  EXPECT_EQ(h.journal->count("liveStream.end.restore"), 0u);
  EXPECT_EQ(h.journal->count("liveStream.end"), 1u);
  // Copied or pasted makes no difference to the history: the rest is recorded with the sentence
  // before it.
  EXPECT_EQ(h.state->workspace().history.at(0).finalText, "erster satz. rest.");
}

TEST(LiveInsertion, CancelStopsTheSentenceInFlightAndGivesTheClipboardBack) {
  StateHarness h;
  Live live(h);
  live.start();
  live.sentence(speechSamples(1.0), "satz", 500);
  ASSERT_EQ(h.journal->count("transcribe"), 1u);
  // The recognition has 500 ms to go. The cancel does not wait for it: clipboard and phase are
  // checked without moving the clock.
  h.state->dictation().cancelDictation();
  EXPECT_EQ(h.journal->count("liveStream.end.restore"), 1u);
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  // A quick restart: the old sentence finishes during the new dictation and stays out of it.
  live.start();
  // More than the 500 ms the old recognition needs, and with a new dictation running. Its result
  // has to be matched to the dictation it came from; being in a recording phase is not enough.
  h.advance(1000);
  EXPECT_EQ(h.journal->count("inject"), 0u);
  EXPECT_EQ(h.journal->count("refine"), 0u);
  EXPECT_TRUE(h.state->dictation().committedSentenceChunks().empty());
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(true));
}

TEST(LiveInsertion, StopWaitsForTheSentenceInFlight) {
  StateHarness h;
  Live live(h);
  live.start();
  live.sentence(speechSamples(1.0), "erster satz", 500);
  // The sentence in flight has already taken its own script, so this one is left for the rest.
  h.speech->say("rest", 10);
  h.audio->nextStop = {speechSamples(1.0), 6.0, 0.5f};
  h.state->dictation().stopAndProcessDictation();
  h.advance(160);
  EXPECT_EQ(h.state->hud().phase(), Phase::transcribing());
  EXPECT_EQ(h.journal->count("inject"), 0u);
  // 160 + 340 = 500 ms, the moment the sentence's recognition ends. It is inserted first and the
  // rest after it, so the order in the document is the order of speech.
  h.advance(340);
  ASSERT_EQ(h.output->injections.size(), 2u);
  EXPECT_EQ(h.output->injections[0].text, "erster satz.");
  EXPECT_EQ(h.output->injections[1].text, " rest.");
  EXPECT_EQ(h.state->workspace().history.at(0).finalText, "erster satz. rest.");
}

// Five ways for the rest to bring no text. Each must still record the sentence already inserted,
// give the clipboard back once and insert nothing more.
TEST(LiveInsertion, EveryEndingKeepsTheInsertedSentencesInTheHistory) {
  struct Case {
    const char* name;
    std::vector<float> rest;
    // Empty for the two rests that reach no recogniser; their done phase therefore shows 0 ms,
    // where the noise shows its 30.
    std::optional<std::string> transcript;
    bool fails;
    std::string refined;
    Phase phase;
    // The time by which the phase is idle again. A failed recognition stays for 3500 ms, while the
    // missing result, also an error, goes after 2000.
    int hideMs;
  } cases[] = {
      {"short rest", std::vector<float>(1000, 0.5f), std::nullopt, false, "x", Phase::done("erster satz.", 0, true),
       2000},
      {"silent rest", std::vector<float>(16000, 0.0f), std::nullopt, false, "x",
       Phase::done("erster satz.", 0, true), 2000},
      {"noise", speechSamples(1.0), std::string("ähm"), false, "x", Phase::done("erster satz.", 30, true), 2000},
      {"recognition failed", speechSamples(1.0), std::string("Fehler der Erkennung"), true, "x",
       Phase::error("Fehler der Erkennung"), 3500},
      {"no result", speechSamples(1.0), std::string("rest"), false, "", Phase::error("Kein Ergebnis erzeugt"), 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateHarness h;
    Live live(h);
    live.start();
    live.sentence(speechSamples(1.0), "erster satz");
    ASSERT_EQ(h.output->injections.size(), 1u);
    if (c.fails)
      h.speech->failSpeech(*c.transcript);
    else if (c.transcript) {
      h.speech->scripts.clear();
      h.speech->say(*c.transcript, 30);
    }
    std::string refined = c.refined;
    // The answer depends on the transcript, so the sentence is committed alike in every case and
    // the case's own text is used for the rest alone.
    h.refinement->refiner = [refined](const llmcore::RefineRequest& r) {
      return llmcore::RefinementResult{r.rawTranscript == "erster satz" ? "erster satz." : refined, 4, "Kompakt",
                                       false};
    };
    live.stop(c.rest, 5.0);
    EXPECT_EQ(h.state->hud().phase(), c.phase);
    EXPECT_EQ(h.journal->count("liveStream.end.restore"), 1u);
    EXPECT_EQ(h.output->injections.size(), 1u);
    ASSERT_EQ(h.state->workspace().history.size(), 1u);
    const DictationRecord& r = h.state->workspace().history[0];
    EXPECT_EQ(r.finalText, "erster satz.");
    EXPECT_EQ(r.rawText, "erster satz");
    // The time belongs to the rest, which produced no text. The 4 ms the fake reported for the
    // inserted sentence are not carried over.
    EXPECT_EQ(r.llmMs, 0);
    EXPECT_EQ(r.engineName, "Optimal (Empfohlen)");
    EXPECT_FALSE(r.audioFileName);
    h.advance(c.hideMs);
    EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  }
}

TEST(MeterFeed, WritesOnlyWhileRecording) {
  StateHarness h;
  // Sent before any dictation, so it must be dropped: the level is still 0 after the events have
  // run.
  h.state->dictation().receiveSpectrum(std::vector<float>(28, 0.5f), 0.4f, 2.0);
  StateHarness::processEvents();
  EXPECT_EQ(h.state->dictation().audioLevel(), 0);
  h.state->dictation().startDictation(false);
  int notified = 0;
  QObject::connect(&h.state->dictation(), &DictationState::spectrumBarsChanged, [&] { ++notified; });
  h.state->dictation().receiveSpectrum(std::vector<float>(28, 0.5f), 0.4f, 2.0);
  h.state->dictation().receiveSpectrum(std::vector<float>(28, 0.5f), 0.4f, 2.0);
  StateHarness::processEvents();
  EXPECT_FLOAT_EQ(static_cast<float>(h.state->dictation().audioLevel()), 0.4f);
  EXPECT_EQ(h.state->dictation().recordingElapsed(), 2.0);
  EXPECT_EQ(notified, 1);  // the same bars twice notify once
  h.state->dictation().cancelDictation();
  // A late reading after the cancel. The state keeps the last recorded values, 0.4 and 2.0 s; it
  // neither takes the new ones nor goes back to zero.
  h.state->dictation().receiveSpectrum(std::vector<float>(28, 0.9f), 0.9f, 3.0);
  StateHarness::processEvents();
  EXPECT_FLOAT_EQ(static_cast<float>(h.state->dictation().audioLevel()), 0.4f);
  EXPECT_EQ(h.state->dictation().recordingElapsed(), 2.0);
}

}  // namespace
}  // namespace murvel
