// Every ending of the stop pipeline, on fake services and a manual clock.
#include <gtest/gtest.h>

#include <fstream>

#include "base/atomic_file.h"
#include "core/log.h"
#include "state_fixture.h"

namespace murvel {
namespace {

using testing::StateHarness;
using testing::speechSamples;
using Phase = DictationPhase;

// A finished dictation for Kate, the application of the harness's snapshot.
Phase forKate(Phase p) {
  p.targetAppID = "kate";
  return p;
}

// Prepares one dictation on a harness: Kate as the active application and the recording handed
// over at the stop. Building it starts nothing, so a test can still set the speech, the gate or
// the settings before run().
struct Dictation {
  explicit Dictation(StateHarness& h, double seconds = 1.0) : h(h) {
    h.context->snapshot = ActiveAppSnapshot{"Kate", "kate", "Notizen", std::nullopt};
    h.audio->nextStop = {speechSamples(seconds), seconds, 0.5f};
  }
  void run() {
    h.state->dictation().startDictation(false);
    h.state->dictation().stopAndProcessDictation();
    // The recorder is stopped 160 ms after the stop was asked for. Unless a fake is given a delay,
    // recognition, refinement and insertion all finish within this step, so the result can be
    // checked as soon as run() returns.
    h.advance(160);
  }
  StateHarness& h;
};

TEST(StopPipeline, PastedResultIsRecordedWatchedAndHiddenAfter1_9s) {
  StateHarness h;
  Dictation d(h);
  h.speech->say("hallo welt", 120);
  d.run();
  // The 127 ms are the 120 reported for recognition plus 7 for refinement. They are figures
  // reported by the fakes, not time passed on the manual clock, which has moved by 160 ms only.
  // The fake refinement adds the full stop.
  EXPECT_EQ(h.state->hud().phase(), forKate(Phase::done("hallo welt.", 127, true)));
  ASSERT_EQ(h.output->injections.size(), 1u);
  EXPECT_EQ(h.output->injections[0].text, "hallo welt.");
  EXPECT_TRUE(h.output->injections[0].autoPaste);
  EXPECT_TRUE(h.output->injections[0].restoreClipboard);
  EXPECT_EQ(h.journal->count("watch"), 1u);
  EXPECT_EQ(h.journal->count("cue.stop"), 1u);
  EXPECT_EQ(h.journal->count("cue.success"), 1u);
  ASSERT_EQ(h.state->workspace().history.size(), 1u);
  const DictationRecord& r = h.state->workspace().history[0];
  EXPECT_EQ(r.rawText, "hallo welt");
  EXPECT_EQ(r.finalText, "hallo welt.");
  EXPECT_EQ(r.modeID, "mode.standard");
  EXPECT_EQ(r.appName, "Kate");
  EXPECT_EQ(r.appBundleID, "kate");
  EXPECT_EQ(r.audioDurationSeconds, 1.0);
  EXPECT_EQ(r.asrMs, 120);
  EXPECT_EQ(r.llmMs, 7);
  EXPECT_EQ(r.engineName, "Kompakt");
  EXPECT_FALSE(r.audioFileName);  // retention "never" by default
  // The store holds it too.
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().history.size(), 1u);
  // The request carried the stop's context.
  ASSERT_EQ(h.refinement->refineRequests.size(), 1u);
  EXPECT_EQ(h.refinement->refineRequests[0].appName, "Kate");
  EXPECT_FALSE(h.refinement->refineRequests[0].previousContext);
  // The result appeared at the end of run(), so its 1900 ms count from there: at 1899 it is still
  // shown, one millisecond later it is gone.
  h.advance(1899);
  EXPECT_EQ(h.state->hud().phase().kind, Phase::Kind::done);
  h.advance(1);
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  EXPECT_FALSE(h.hud->visible);
}

TEST(StopPipeline, OrderOfEffects) {
  StateHarness h;
  h.state->mutableWorkspace().settings.muteAudioWhileRecording = true;
  // The fake's answer to muting. It has to come back in the journal as "output.unmute:sink", which
  // shows that the stop restores the very output that was muted.
  h.audio->muteResult = "sink";
  Dictation d(h);
  h.speech->say("hallo", 10);
  h.state->dictation().startDictation(false);
  // Drops what the start wrote, so that the lists below hold the stop's effects alone.
  h.journal->events.clear();
  h.state->dictation().stopAndProcessDictation();
  EXPECT_EQ(h.journal->events, (std::vector<std::string>{"hotkey.clearHold", "hud.show"}));
  EXPECT_EQ(h.state->hud().phase(), Phase::transcribing());
  // The stop shows "transcribing" at once but leaves the recorder running: at 159 ms nothing has
  // been stopped, at 160 ms the rest follows.
  h.advance(159);
  EXPECT_EQ(h.journal->count("recorder.stop"), 0u);
  h.advance(1);
  // The first two entries are those already seen before the delay. The output is unmuted before
  // the stop cue, which would otherwise play into a muted output, and the success cue comes last,
  // after the text was inserted.
  std::vector<std::string> expected = {"hotkey.clearHold", "hud.show", "recorder.stop", "output.unmute:sink",
                                       "cue.stop", "transcribe", "refine", "inject", "liveStream.end", "watch",
                                       "cue.success"};
  EXPECT_EQ(h.journal->events, expected);
  EXPECT_FALSE(h.state->dictation().didMuteOutputForRecording());
}

TEST(StopPipeline, EndingsWithoutARecord) {
  // One row for each way a stop can end without a history entry. The table sets what the recorder,
  // the recogniser and the refinement give back, then the phase expected after 160 ms and how long
  // it stays visible.
  struct Case {
    const char* name;
    // Set apart from the sample count, so that each limit is tested alone. The first tap lasts 0.2
    // s with the matching 3200 samples; the second claims 0.3 s but has 3199, one short of 0.2 s
    // at 16,000 samples a second.
    double duration;
    size_t samples;
    float value;
    std::optional<std::string> transcript;  // nothing: no transcription expected
    std::optional<std::string> error;
    std::string refined = "x";
    Phase phase;
    int hideMs;  // 0: hidden at once
  } cases[] = {
      {"tap by time", 0.2, 3200, 0.5f, std::nullopt, std::nullopt, "x", Phase::idle(), 0},
      {"tap by samples", 0.3, 3199, 0.5f, std::nullopt, std::nullopt, "x", Phase::idle(), 0},
      {"silence", 1.0, 16000, 0.0f, std::nullopt, std::nullopt, "x", Phase::error("Keine Sprache erkannt"), 1500},
      {"gate leaves too little", 1.0, 16000, 0.5f, std::nullopt, std::nullopt, "x",
       Phase::error("Keine Sprache erkannt"), 1500},
      {"empty transcript", 1.0, 16000, 0.5f, std::string(""), std::nullopt, "x",
       Phase::error("Keine Sprache erkannt"), 1500},
      {"noise", 1.0, 16000, 0.5f, std::string("ähm"), std::nullopt, "x", Phase::error("Keine Sprache erkannt"), 1500},
      {"no result", 1.0, 16000, 0.5f, std::string("hallo"), std::nullopt, "", Phase::error("Kein Ergebnis erzeugt"),
       2000},
      // The language-model service went away (shutdown) without an answer.
      {"no answer", 1.0, 16000, 0.5f, std::string("hallo"), std::nullopt, "x", Phase::error("Kein Ergebnis erzeugt"),
       2000},
      {"recognition failed", 1.0, 16000, 0.5f, std::string(""),
       std::string("Die Spracherkennung ist noch nicht geladen. Bitte unter Einstellungen › Erweitert › „Lokale Sprachmodelle & Speicher“ laden."), "x",
       Phase::error("Die Spracherkennung ist noch nicht geladen. Bitte unter Einstellungen › Erweitert › „Lokale Sprachmodelle & Speicher“ laden."), 3500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateHarness h;
    h.audio->nextStop = {std::vector<float>(c.samples, c.value), c.duration, 0.5f};
    // One sample below the 1600 that GatedAudioOf1600SamplesIsRecognised shows to be enough.
    if (std::string_view(c.name) == "gate leaves too little") h.audio->gateKeeps = 1599;
    if (std::string_view(c.name) == "no answer") h.refinement->refineError = "cancelled";
    // An error wins over a transcript, as in the last row, which has both. Rows with neither give
    // the fake nothing to say, because they must end before recognition.
    if (c.error)
      h.speech->failSpeech(*c.error);
    else if (c.transcript)
      h.speech->say(*c.transcript, 40);
    // The "x" of most rows is text that must not come out: if a row went on to a normal result,
    // the checks for an empty history and no insertion would fail. An empty string here stands for
    // a refinement that produced nothing.
    std::string refined = c.refined;
    h.refinement->refiner = [refined](const llmcore::RefineRequest&) {
      return llmcore::RefinementResult{refined, 3, "Kompakt", false};
    };
    h.state->dictation().startDictation(false);
    h.state->dictation().stopAndProcessDictation();
    h.advance(160);
    EXPECT_EQ(h.state->hud().phase(), c.phase);
    EXPECT_TRUE(h.state->workspace().history.empty());
    // An optional that holds an empty string still counts as set, so the "empty transcript" row
    // expects one recognition, while the taps and the silent rows expect none.
    EXPECT_EQ(h.journal->count("transcribe"), c.transcript || c.error ? 1u : 0u);
    EXPECT_EQ(h.journal->count("inject"), 0u);
    EXPECT_EQ(h.journal->count("cue.success"), 0u);
    EXPECT_FALSE(h.output->liveClipboardSaved);  // the saved clipboard never lingers
    // The taps have no message to read, so the HUD is gone already and there is no hide time to
    // step through.
    if (c.hideMs == 0) {
      EXPECT_FALSE(h.hud->visible);
      continue;
    }
    EXPECT_TRUE(h.hud->visible);
    // Stops one millisecond short of the hide time, for example at 1499 of 1500, so that hiding
    // too early fails as well as hiding too late.
    h.advance(c.hideMs - 1);
    EXPECT_EQ(h.state->hud().phase(), c.phase);
    h.advance(1);
    EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  }
}

// Without a journal the log goes to standard error: there the failure names its type, and
// never the words of its message.
TEST(StopPipeline, AFailedRecognitionLogsItsTechnicalReason) {
  StateHarness h;
  h.audio->nextStop = {std::vector<float>(16000, 0.5f), 1.0, 0.5f};
  h.speech->failSpeech("Fehler beim Satz „Grüße an Oma“");
  // Has to come before the dictation, as does the capture, or the failure's line would not land in
  // the captured text.
  setLogSink({});
  ::testing::internal::CaptureStderr();
  h.state->dictation().startDictation(false);
  h.state->dictation().stopAndProcessDictation();
  h.advance(160);
  // Ends the capture and hands the text over, so it is kept for both checks.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("murvel: dictation.transcription_failed error=murvel::ServiceError domain=Murvel.ASR code=2\n"),
            std::string::npos)
      << err;
  // "Oma" occurs in the failure's message and nowhere in the expected line, so finding it would
  // mean that dictated words reached the log.
  EXPECT_EQ(err.find("Oma"), std::string::npos);
}

// Without a speech model the press says so, and the speech is kept with its audio for a
// re-processing once the model is there, instead of being lost.
TEST(StopPipeline, WithoutASpeechModelTheRecordingIsKeptWithItsAudio) {
  StateHarness h;
  // Two separate settings of the fake: this one shapes what the press shows, failSpeech below
  // makes the recognition itself fail after the stop.
  h.speech->modelMissing = true;
  h.audio->nextStop = {std::vector<float>(32000, 0.5f), 2.0, 0.5f};
  h.speech->failSpeech("Die Spracherkennung ist noch nicht geladen.");
  h.state->dictation().startDictation(false);
  EXPECT_TRUE(h.state->hud().phase().withoutSpeechModel);
  EXPECT_TRUE(h.hud->visible);
  h.state->dictation().stopAndProcessDictation();
  h.advance(160);
  EXPECT_EQ(h.state->hud().phase(), Phase::error(DictationState::kSpeechModelMissingKept));
  ASSERT_EQ(h.state->workspace().history.size(), 1u);
  // A copy, because the re-processing below changes the history entry while the id and the file
  // name are still needed.
  const DictationRecord record = h.state->workspace().history.front();
  EXPECT_EQ(record.finalText, "");
  EXPECT_DOUBLE_EQ(record.audioDurationSeconds, 2.0);
  ASSERT_TRUE(record.audioFileName);
  EXPECT_TRUE(std::filesystem::exists(h.folder / "AudioArchive" / *record.audioFileName));
  EXPECT_EQ(h.journal->count("inject"), 0u);
  // Saved: a restart finds it.
  EXPECT_NE(readFile(h.writtenWorkspace())->find(*record.audioFileName), std::string::npos);

  // The model is there now: the kept recording is recognised from its audio.
  h.speech->modelMissing = false;
  // Replaces the failure set above, so the same recording can now be recognised.
  h.speech->say("hallo welt", 10);
  h.refinement->refiner = [](const llmcore::RefineRequest& r) {
    return llmcore::RefinementResult{r.rawTranscript + ".", 3, "Kompakt", false};
  };
  h.state->dictation().reprocessDictation(record.id);
  h.advance(100);
  // The last recognition got 32000 samples, which is 2.0 s at 16,000 a second: the whole kept
  // recording came back from the archive.
  EXPECT_EQ(h.speech->transcribedSampleCounts.back(), 32000u);
  EXPECT_EQ(h.state->workspace().history.front().finalText, "hallo welt.");
}

TEST(StopPipeline, GatedAudioOf1600SamplesIsRecognised) {
  StateHarness h;
  Dictation d(h);
  h.audio->gateKeeps = 1600;
  h.speech->say("hallo", 10);
  d.run();
  // The recording has 16000 samples, so a count of 1600 shows that the recogniser gets what the
  // gate leaves and not the full audio.
  EXPECT_EQ(h.speech->transcribedSampleCounts, std::vector<size_t>{1600});
  EXPECT_EQ(h.state->hud().phase().kind, Phase::Kind::done);
}

TEST(StopPipeline, CorrectionWatchOnlyAfterAPlainPaste) {
  // The first row is the plain paste that is watched. Each other row changes one condition, and
  // the last two show that a successful paste alone is not enough to start the watch.
  struct Case {
    const char* name;
    bool autoPaste;
    bool commandMode;
    bool translate;
    bool pasted;
    bool watch;
  } cases[] = {
      {"pasted", true, false, false, true, true},
      {"copied only", false, false, false, false, false},
      {"command mode", true, true, false, true, false},
      {"translation", true, false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateHarness h;
    auto& s = h.state->mutableWorkspace().settings;
    s.autoPaste = c.autoPaste;
    if (c.translate) s.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::english);
    Dictation d(h);
    h.speech->say("hallo", 10);
    // Command mode is reported by the refinement's result, as its last field; no setting turns it
    // on here.
    bool command = c.commandMode;
    h.refinement->refiner = [command](const llmcore::RefineRequest& r) {
      return llmcore::RefinementResult{r.rawTranscript + "!", 5, "Schnell (DE & EN)", command};
    };
    d.run();
    // The 15 ms are 10 for recognition plus 5 for refinement, and the "!" shows that the text came
    // through this test's own refiner.
    EXPECT_EQ(h.state->hud().phase(), forKate(Phase::done("hallo!", 15, c.pasted)));
    EXPECT_EQ(h.journal->count("watch"), c.watch ? 1u : 0u);
    ASSERT_EQ(h.state->workspace().history.size(), 1u);
    EXPECT_EQ(h.state->workspace().history[0].wasCommandMode, c.commandMode);
    // The insertion is asked for in every row. With autoPaste off the request carries that choice,
    // and the phase then says the text was not pasted.
    EXPECT_EQ(h.output->injections.at(0).autoPaste, c.autoPaste);
  }
}

TEST(StopPipeline, TextThatReachedNeitherFieldNorClipboardIsKeptInTheHistoryAndSaysSo) {
  StateHarness h;
  // The insertion reports that the text is neither in the field nor on the clipboard, which leaves
  // the history as the one place to find it.
  h.output->injectOutcome = InsertionOutcome::notPlaced;
  Dictation d(h);
  h.speech->say("hallo welt", 120);
  d.run();
  EXPECT_EQ(h.state->hud().phase(), forKate(Phase::doneInHistoryOnly("hallo welt.", 127)));
  EXPECT_FALSE(h.state->hud().phase().copied);
  EXPECT_EQ(h.journal->count("watch"), 0u) << "nothing was pasted to watch";
  ASSERT_EQ(h.state->workspace().history.size(), 1u);
  EXPECT_EQ(h.state->workspace().history[0].finalText, "hallo welt.");
  // Reads the file back through a store of its own, so the text is known to be on disk and not
  // just in memory.
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().history.size(), 1u);
}

TEST(StopPipeline, RefiningShowsTheActiveEnginesName) {
  StateHarness h;
  h.state->mutableWorkspace().settings.activeEngine = LocalLLMEngineID::mlxQwen3_1_7B;
  Dictation d(h);
  h.speech->say("hallo", 10);
  // Holds the refinement back for 100 ms after run() returns. Without it the phase would already
  // be done and the engine's name could not be seen.
  h.refinement->refineDelay = std::chrono::milliseconds(100);
  d.run();
  EXPECT_EQ(h.state->hud().phase(), Phase::refining("Schnell (DE & EN)"));
  h.advance(100);
  EXPECT_EQ(h.state->hud().phase().kind, Phase::Kind::done);
}

TEST(StopPipeline, HistoryKeepsThe250Newest) {
  StateHarness h;
  auto& history = h.state->mutableWorkspace().history;
  // The newest entry stands in front, so filling from the back makes "alt 0" the newest and "alt
  // 249" the oldest. The new dictation brings the list to 251, and "alt 249" is the one dropped.
  for (int i = 0; i < 250; ++i) {
    DictationRecord r;
    r.id = Uuid::random();
    r.finalText = "alt " + std::to_string(i);
    history.push_back(r);
  }
  Dictation d(h);
  h.speech->say("neu", 10);
  d.run();
  const auto& after = h.state->workspace().history;
  ASSERT_EQ(after.size(), 250u);
  EXPECT_EQ(after.front().finalText, "neu.");
  EXPECT_EQ(after[1].finalText, "alt 0");
  EXPECT_EQ(after.back().finalText, "alt 248");
}

TEST(StopPipeline, ArchivesTheUngatedAudioUnlessRetentionIsNever) {
  for (auto policy : {AudioRetentionPolicy::never, AudioRetentionPolicy::days7}) {
    StateHarness h;
    h.state->mutableWorkspace().settings.audioRetention = policy;
    Dictation d(h, 1.5);
    h.speech->say("hallo", 10);
    d.run();
    const DictationRecord& r = h.state->workspace().history.at(0);
    // With this policy not even the folder may appear, so nothing was written and deleted again.
    if (policy == AudioRetentionPolicy::never) {
      EXPECT_FALSE(r.audioFileName);
      EXPECT_FALSE(std::filesystem::exists(h.folder / "AudioArchive"));
      continue;
    }
    ASSERT_TRUE(r.audioFileName);
    EXPECT_EQ(*r.audioFileName, r.id.str() + ".wav");
    // 1.5 s at 16,000 samples a second make 24000, so the archive holds the recording at full
    // length.
    EXPECT_EQ(h.state->workspaceHolder().audioArchive().loadPCM16kMono(*r.audioFileName).size(), 24000u);
  }
}

TEST(StopPipeline, ArchiveFailureKeepsTheRecordWithoutAudio) {
  // The file has to be there before the state is built, which is why it is written in the
  // harness's prepare step. A folder of the same name then cannot be created.
  StateHarness h([](const std::filesystem::path& folder) {
    // A file where the archive folder should be.
    std::ofstream(folder / "AudioArchive") << "x";
  });
  h.state->mutableWorkspace().settings.audioRetention = AudioRetentionPolicy::days30;
  Dictation d(h);
  h.speech->say("hallo", 10);
  d.run();
  // The failed archive costs the audio alone: the text is still recorded, without a file name that
  // would point nowhere.
  ASSERT_EQ(h.state->workspace().history.size(), 1u);
  EXPECT_FALSE(h.state->workspace().history[0].audioFileName);
}

TEST(LearnedWordOffer, ShownWhenNotBusyForEightAndAHalfSeconds) {
  StateHarness h;
  Dictation d(h);
  h.speech->say("hallo", 10);
  d.run();
  ASSERT_TRUE(h.output->correctionCallback);
  // A copy, so the test can make offers later, whatever a new recording does to the fake's own
  // callback.
  auto offer = h.output->correctionCallback;
  // Longer than the 1900 ms a result stays visible, so the offer meets an idle HUD.
  h.advance(2000);  // the result has been hidden
  ASSERT_EQ(h.state->hud().phase(), Phase::idle());
  offer("kuber netties", "Kubernetes");
  EXPECT_EQ(h.state->hud().phase(), Phase::learnSuggestion("kuber netties", "Kubernetes"));
  EXPECT_EQ(h.state->dictation().pendingLearnedWord(), (DictationState::LearnedWord{"kuber netties", "Kubernetes"}));
  EXPECT_TRUE(h.hud->visible);
  // The offer stays for 8500 ms: it is still shown at 8499 and hidden one millisecond later.
  h.advance(8499);
  EXPECT_EQ(h.state->hud().phase().kind, Phase::Kind::learnSuggestion);
  h.advance(1);
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  EXPECT_TRUE(h.state->dictation().pendingLearnedWord());  // the auto-hide keeps the offer for the page

  // Accepting adds the entry in front and ends the offer.
  offer("kuber netties", "Kubernetes");
  h.state->dictation().acceptHUDLearnedWord();
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  EXPECT_FALSE(h.state->dictation().pendingLearnedWord());
  // The spoken form is what was misheard and the written form is the correction, in the order the
  // offer gave them.
  EXPECT_EQ(h.state->workspace().dictionary.front().written, "Kubernetes");
  EXPECT_EQ(h.state->workspace().dictionary.front().spoken, "kuber netties");

  // An offer during a new recording is dropped.
  h.state->dictation().startDictation(false);
  offer("a b", "ab");
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(false));
  // Accepting has emptied the pending word, and the offer made during the recording must not fill
  // it again.
  EXPECT_FALSE(h.state->dictation().pendingLearnedWord());
}

TEST(LearnedWordOffer, DismissEndsTheSuggestionPhaseOnly) {
  StateHarness h;
  Dictation d(h);
  h.speech->say("hallo", 10);
  d.run();
  // Offered while the result is still on screen: a finished dictation does not count as busy, so
  // the suggestion takes its place. Dismissing it leads to idle and not back to the result.
  h.output->correctionCallback("sch", "Schmidt");
  h.state->dictation().dismissLearnedWord();
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  EXPECT_FALSE(h.state->dictation().pendingLearnedWord());
  EXPECT_FALSE(h.hud->visible);
  // Counted after the dismissal, so the check below shows that accepting late adds no entry.
  size_t entries = h.state->workspace().dictionary.size();
  h.state->dictation().acceptHUDLearnedWord();  // nothing pending: nothing added
  EXPECT_EQ(h.state->workspace().dictionary.size(), entries);
}

}  // namespace
}  // namespace murvel
