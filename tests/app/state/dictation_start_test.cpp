// Starting, cancelling and the auto-hide of the HUD, on fake services and a manual clock.
#include <gtest/gtest.h>

#include "app/state/meeting_state.h"
#include "app/ui/hud_model.h"
#include "state_fixture.h"

namespace murvel {
namespace {

using testing::StateHarness;
using Phase = DictationPhase;
using Strings = std::vector<std::string>;

// Tests differ only in the selection they pass here. Left out, it is nullopt and the start is a
// plain dictation; text with something other than whitespace in it makes it command mode.
ActiveAppSnapshot kateSnapshot(std::optional<std::string> selection = std::nullopt) {
  return ActiveAppSnapshot{"Kate", "kate", "notes.txt — Kate", std::move(selection)};
}

// Starts from a full set of options and roles and takes away one piece at a time; the constructor
// must refuse each incomplete set with std::invalid_argument. The last construction, with nothing
// removed, is the control: without it, a fault in the common setup could cause every throw and the
// test would still pass.
TEST(DictationStart, TheStateNeedsEveryServiceRole) {
  uitest::ensureGuiApplication();
  auto scheduler = std::make_shared<testing::ManualStateScheduler>();
  // The random part keeps test runs that share the temporary directory out of each other's files.
  const auto folder = std::filesystem::temp_directory_path() / ("murvel-roles-" + Uuid::random().str());
  MurvelAppState::Options options;
  options.workspaceFile = folder / "workspace-v2.json";
  options.archiveFolder = folder / "AudioArchive";
  options.userDefaultsFile = folder / "defaults.json";
  options.syncService = std::make_shared<testing::FakeSyncService>();
  options = testing::withDesktopParts(options);
  // The parts the shell makes are required as well.
  for (auto drop : {+[](MurvelAppState::Options& o) { o.fileTranscriber.reset(); },
                    +[](MurvelAppState::Options& o) { o.updater.reset(); },
                    +[](MurvelAppState::Options& o) { o.shortcuts.reset(); }}) {
    // Dropping from a copy leaves the common options whole, so each turn lacks exactly one part.
    MurvelAppState::Options without = options;
    drop(without);
    EXPECT_THROW(MurvelAppState(testing::FakeDictationServices(*scheduler).roles(), scheduler, without),
                 std::invalid_argument);
  }
  // Spelling out the pointer type lets the captureless lambdas convert by themselves. The braced
  // list in the loop above has no such type to go by, which is why its lambdas carry a plus sign.
  const std::vector<void (*)(DictationServices&)> dropRole = {
      [](DictationServices& s) { s.audio.reset(); },      [](DictationServices& s) { s.output.reset(); },
      [](DictationServices& s) { s.context.reset(); },    [](DictationServices& s) { s.speech.reset(); },
      [](DictationServices& s) { s.refinement.reset(); }, [](DictationServices& s) { s.platform.reset(); }};
  // Counting by index lets a failure name the role by its place in the list: 0 is audio, 3 is
  // speech, 5 is platform.
  for (size_t i = 0; i < dropRole.size(); ++i) {
    // The roles are moved into the constructor below, so each round needs a new set.
    DictationServices roles = testing::FakeDictationServices(*scheduler).roles();
    dropRole[i](roles);
    EXPECT_THROW(MurvelAppState(std::move(roles), scheduler, options), std::invalid_argument) << "role " << i;
  }
  EXPECT_NO_THROW(MurvelAppState(testing::FakeDictationServices(*scheduler).roles(), scheduler, options));
  // With an error code the removal does not throw, so a failed cleanup cannot fail the test.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// Compares the whole journal rather than single entries, so an added, missing or moved effect
// fails here. A change to the start sequence has to be matched in this list.
TEST(DictationStart, RecordsWithEffectsInOrder) {
  StateHarness h;
  h.context->snapshot = kateSnapshot();
  h.state->dictation().startDictation(false);
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(false));
  // The microphone runs before any context query, which may wait for other programs.
  EXPECT_EQ(h.journal->events, (Strings{"watch.cancel", "recorder.start", "context.capture", "refine.prefill",
                                        "cue.start", "liveStream.begin", "hud.show"}));
  // The refinement gets the prompt's known parts while the user speaks: the resolved mode,
  // the target and its selection, the settings and the dictionary.
  ASSERT_EQ(h.refinement->prefillRequests.size(), 1u);
  const auto& prefill = h.refinement->prefillRequests[0];
  EXPECT_EQ(prefill.mode.name, "Standard");
  EXPECT_EQ(prefill.appName, std::optional<std::string>("Kate"));
  // The snapshot was made without a selection, and none may be invented on the way to the prompt.
  EXPECT_FALSE(prefill.selectedText);
  EXPECT_EQ(prefill.settings.activeEngine, h.state->workspace().settings.activeEngine);
  EXPECT_EQ(prefill.dictionary.size(), h.state->workspace().dictionary.size());
  EXPECT_EQ(h.state->dictation().activeAppName(), "Kate");
  EXPECT_EQ(h.state->dictation().activeModeName(), "Standard");
  EXPECT_FALSE(h.state->dictation().activeIsCommandMode());
  // All 28 bars stand at the resting height of 0.08 because no level has come in yet.
  EXPECT_EQ(h.state->dictation().spectrumBars(), std::vector<float>(28, 0.08f));
  EXPECT_EQ(h.state->dictation().recordingElapsed(), 0);
  EXPECT_TRUE(h.state->dictation().isLiveLoopRunning());
  EXPECT_TRUE(h.output->liveClipboardSaved);
}

// Takes one dictation through recording, transcribing and refining, and tries to start another in
// each phase. A refused call must leave both the phase and the journal as they were, so an effect
// without a visible phase change is caught too.
TEST(DictationStart, SecondStartWhileBusyOrDuringAMeetingChangesNothing) {
  StateHarness h;
  h.state->dictation().startDictation(false);
  // Asks for hands-free on purpose: had this start been accepted, the phase would read
  // recording(true).
  h.state->dictation().startDictation(true);  // recording
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(false));
  h.audio->nextStop = {testing::speechSamples(1.0), 1.0, 0.5f};
  // The 500 keeps the transcription going past the 200 ms advanced below. Tests that leave this
  // argument out have their result on show after the same 200 ms.
  h.speech->say("hallo", 100, 500);
  h.state->dictation().stopAndProcessDictation();
  h.advance(200);
  ASSERT_EQ(h.state->hud().phase(), Phase::transcribing());
  // A copy to compare with: any service call made by the three refused commands would add an
  // entry.
  auto events = h.journal->events;
  h.state->dictation().startDictation(false);
  h.state->dictation().cancelDictation();
  h.state->dictation().stopAndProcessDictation();
  EXPECT_EQ(h.journal->events, events);
  EXPECT_EQ(h.state->hud().phase(), Phase::transcribing());
  // Has to be set while the transcription still runs, before the refinement begins. The clock then
  // stands at 200 + 600 = 800 ms: past the 500 ms of the transcription, but short of the 1000 ms
  // at which a 500 ms refinement could end at the earliest.
  h.refinement->refineDelay = std::chrono::milliseconds(500);
  h.advance(600);
  ASSERT_EQ(h.state->hud().phase(), Phase::refining("Optimal (Empfohlen)"));
  // Taken again because the step from transcribing to refining may have written entries of its
  // own.
  events = h.journal->events;
  h.state->dictation().startDictation(false);
  h.state->dictation().cancelDictation();
  EXPECT_EQ(h.journal->events, events);
  h.advance(500);
  EXPECT_EQ(h.state->hud().phase().kind, Phase::Kind::done);

  // A shown result does not block a new start by itself, so here it is the meeting that refuses
  // it. The recorder count of 1 below is the very first start.
  h.state->meetings().setRecordingMeeting(true);
  h.state->dictation().startDictation(false);
  EXPECT_EQ(h.state->hud().phase().kind, Phase::Kind::done);
  EXPECT_EQ(h.journal->count("recorder.start"), 1u);
}

// While the output is muted a start cue could not be heard, so it is left out. Cancelling must
// give the sound back, but only if this dictation took it away.
TEST(DictationStart, MutedOutputSilencesTheStartCueAndIsUnmutedByCancel) {
  StateHarness h;
  h.state->mutableWorkspace().settings.muteAudioWhileRecording = true;
  // Names the output that was muted; the same name has to come back in the unmute call below.
  h.audio->muteResult = "alsa_output.speakers";
  h.state->dictation().startDictation(false);
  EXPECT_TRUE(h.state->dictation().didMuteOutputForRecording());
  EXPECT_EQ(h.journal->count("cue.start"), 0u);
  // Emptied so that the next comparison covers the effects of the cancel alone.
  h.journal->events.clear();
  h.state->dictation().cancelDictation();
  // The order matters to the ear: the recorder stops before the speakers come back, and the cancel
  // cue follows the unmute, or it would be lost in the silence.
  EXPECT_EQ(h.journal->events, (Strings{"recorder.stop", "output.unmute:alsa_output.speakers", "hotkey.clearHold",
                                        "liveStream.end.restore", "cue.cancel", "hud.hide"}));
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  EXPECT_FALSE(h.state->dictation().capturedSnapshot());

  // Already muted before the start: nothing to unmute, and the cue plays.
  h.audio->muteResult.reset();
  h.journal->events.clear();
  h.state->dictation().startDictation(false);
  EXPECT_EQ(h.journal->count("cue.start"), 1u);
  h.state->dictation().cancelDictation();
  // rfind with position 0 tests for a prefix, so an unmute of any output fails here, whatever its
  // name.
  for (const auto& e : h.journal->events) EXPECT_NE(e.rfind("output.unmute", 0), 0u) << e;
}

// The microphone is asked for once and refused, so the recorder is not started. The two advances
// pin the duration exactly: still shown at 3499 ms, gone at 3500 ms.
TEST(DictationStart, NoSoundServerShowsTheHintFor3_5s) {
  StateHarness h;
  h.platform->micAuthorized = false;
  h.state->dictation().startDictation(false);
  EXPECT_EQ(h.state->hud().phase(), Phase::error("Der Audiodienst (PulseAudio oder PipeWire) ist nicht erreichbar"));
  EXPECT_EQ(h.journal->count("mic.request"), 1u);
  EXPECT_EQ(h.journal->count("recorder.start"), 0u);
  EXPECT_TRUE(h.hud->visible);
  h.advance(3499);
  EXPECT_EQ(h.state->hud().phase().kind, Phase::Kind::error);
  h.advance(1);
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  EXPECT_FALSE(h.hud->visible);

  // Only the answer to the request changes; the same path now ends in a recording, so an earlier
  // refusal does not stick.
  h.platform->micGrantedOnRequest = true;
  h.state->dictation().startDictation(true);
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(true));
}

// The probe connects to the sound server, which may hang: the press returns at once and
// the dictation starts (or says why not) when the answer arrives.
TEST(DictationStart, TheMicrophoneIsAskedForWithoutWaitingOnTheGuiThread) {
  StateHarness h;
  h.platform->micAuthorized = false;
  h.platform->micGrantedOnRequest = true;
  // From here on the fake keeps each request until answerMicrophoneRequests is called, which lets
  // the test act between the press and the answer.
  h.platform->holdMicrophoneAnswers = true;
  h.state->dictation().startDictation(true);
  EXPECT_EQ(h.platform->heldMicrophoneRequests(), 1u);
  EXPECT_EQ(h.journal->count("mic.request"), 0u) << "the probe ran on the GUI thread";
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  h.state->dictation().startDictation(true);  // a second press while the first waits asks nothing more
  h.state->dictation().toggleDictation();
  EXPECT_EQ(h.platform->heldMicrophoneRequests(), 1u);
  EXPECT_EQ(h.journal->count("recorder.start"), 0u);
  h.platform->answerMicrophoneRequests();
  // The hands-free choice of the first press has to survive the wait.
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(true));
  EXPECT_EQ(h.journal->count("recorder.start"), 1u);
  h.state->dictation().cancelDictation();

  // Refused: the hint, as without the wait.
  h.platform->micAuthorized = false;
  h.platform->micGrantedOnRequest = false;
  h.state->dictation().startDictation(false);
  h.platform->answerMicrophoneRequests();
  EXPECT_EQ(h.state->hud().phase(), Phase::error("Der Audiodienst (PulseAudio oder PipeWire) ist nicht erreichbar"));
  // Lets the hint run out, so the loop below starts from idle with no hide timer pending.
  h.advance(3500);

  // A hold released (or a cancel) before the answer: no recording follows.
  for (bool release : {true, false}) {
    h.platform->micAuthorized = false;
    // The request will be granted. An idle phase afterwards therefore comes from the withdrawn
    // press, not from a refusal.
    h.platform->micGrantedOnRequest = true;
    h.state->dictation().startDictation(false);
    if (release) h.state->dictation().handleHotkeyAction(HotkeyAction::stop());
    else h.state->dictation().cancelDictation();
    h.platform->answerMicrophoneRequests();
    EXPECT_EQ(h.state->hud().phase(), Phase::idle()) << release;
  }
  // Still the one recording from the first part of the test.
  EXPECT_EQ(h.journal->count("recorder.start"), 1u);
}

// The answer may arrive after the state is gone.
TEST(DictationStart, AMicrophoneAnswerAfterTheStateIsGoneIsDropped) {
  StateHarness h;
  h.platform->micAuthorized = false;
  h.platform->micGrantedOnRequest = true;
  h.platform->holdMicrophoneAnswers = true;
  h.state->dictation().startDictation(true);
  // Destroys the state while its request is pending. The fake platform still holds the callback,
  // which must notice that its target is gone.
  h.state.reset();
  h.platform->answerMicrophoneRequests();
  EXPECT_EQ(h.journal->count("recorder.start"), 0u);
}

// The output is already muted when the recorder reports its error, so the failure path has to undo
// that itself, or the user's speakers would stay silent with no recording to end. The message
// shown is the recorder's own, for exactly 2999 + 1 ms.
TEST(DictationStart, RecorderFailureUnmutesAndShowsItsMessageFor3s) {
  StateHarness h;
  h.state->mutableWorkspace().settings.muteAudioWhileRecording = true;
  h.audio->muteResult = "sink";
  h.audio->recorderStartError = "Kein aktives Mikrofon verfügbar.";
  h.context->snapshot = kateSnapshot();
  h.state->dictation().startDictation(false);
  EXPECT_EQ(h.state->hud().phase(), Phase::error("Kein aktives Mikrofon verfügbar."));
  EXPECT_EQ(h.journal->count("output.unmute:sink"), 1u);
  EXPECT_EQ(h.journal->count("cue.start"), 0u);
  EXPECT_EQ(h.journal->count("context.capture"), 0u) << "no context for a recording that never ran";
  h.advance(2999);
  EXPECT_EQ(h.state->hud().phase().kind, Phase::Kind::error);
  h.advance(1);
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
}

// A selection of nothing but whitespace counts as none: " \n\t" gives a plain dictation. Command
// mode opens no live stream and runs no live loop.
TEST(DictationStart, CommandModeNeedsRealSelectedText) {
  struct Case {
    std::optional<std::string> selection;
    bool commandMode;
  } cases[] = {{std::nullopt, false}, {std::string(" \n\t"), false}, {std::string("Markierter Text"), true}};
  for (const auto& c : cases) {
    StateHarness h;
    h.context->snapshot = kateSnapshot(c.selection);
    h.state->dictation().startDictation(false);
    EXPECT_EQ(h.state->dictation().activeIsCommandMode(), c.commandMode);
    EXPECT_EQ(h.journal->count("liveStream.begin"), c.commandMode ? 0u : 1u);
    EXPECT_EQ(h.state->dictation().isLiveLoopRunning(), !c.commandMode);
  }
}

// Each round switches off one of the three conditions and leaves the other two on, so each is
// shown to stop the loop by itself.
TEST(DictationStart, LiveLoopRunsOnlyWithLiveInsertAutoPasteAndTrust) {
  for (int off = 0; off < 3; ++off) {
    StateHarness h;
    auto& s = h.state->mutableWorkspace().settings;
    if (off == 0) s.enableLiveStreamingInsert = false;
    if (off == 1) s.autoPaste = false;
    if (off == 2) h.platform->trusted = false;
    h.state->dictation().startDictation(false);
    EXPECT_FALSE(h.state->dictation().isLiveLoopRunning()) << off;
    // Missing trust differs from the two settings: the live stream is still begun, only the loop
    // stays off. With either setting off, it is not begun at all.
    EXPECT_EQ(h.journal->count("liveStream.begin"), off == 2 ? 1u : 0u) << off;
  }
}

// Tries a cancel in idle, while recording and with a result on show. Only the middle one may have
// an effect; in idle not even a journal entry is allowed.
TEST(DictationCancel, OnlyARecordingIsCancelled) {
  StateHarness h;
  h.state->dictation().cancelDictation();
  EXPECT_TRUE(h.journal->events.empty());
  h.state->dictation().startDictation(true);
  h.state->dictation().cancelDictation();
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  EXPECT_FALSE(h.state->dictation().isLiveLoopRunning());
  EXPECT_EQ(h.journal->count("hotkey.clearHold"), 1u);
  // A result on show is not cancelled either.
  h.audio->nextStop = {testing::speechSamples(1.0), 1.0, 0.5f};
  h.speech->say("hallo", 100);
  h.state->dictation().startDictation(false);
  h.state->dictation().stopAndProcessDictation();
  h.advance(200);
  ASSERT_EQ(h.state->hud().phase().kind, Phase::Kind::done);
  h.state->dictation().cancelDictation();
  EXPECT_EQ(h.state->hud().phase().kind, Phase::Kind::done);
}

TEST(HotkeyActions, DispatchAndRecordingQuery) {
  StateHarness h;
  h.state->bootstrapIfNeeded();
  // Bootstrapping hands these callbacks to the platform. The assertion stops the test here, since
  // calling an empty one below would throw.
  ASSERT_TRUE(h.platform->hotkeyAction);
  EXPECT_FALSE(h.platform->hotkeyIsRecording());
  h.platform->hotkeyAction(HotkeyAction::start(true));
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(true));
  EXPECT_TRUE(h.platform->hotkeyIsRecording());
  h.platform->hotkeyAction(HotkeyAction::cancel());
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  h.platform->hotkeyAction(HotkeyAction::start(false));
  h.platform->hotkeyAction(HotkeyAction::stop());
  EXPECT_EQ(h.state->hud().phase(), Phase::transcribing());
  // Once the state is gone the callbacks do nothing.
  auto action = h.platform->hotkeyAction;
  // Copies stand for a key press that arrives late: they can still be called after the state is
  // destroyed. The action must then do nothing and the query must answer false.
  auto query = h.platform->hotkeyIsRecording;
  h.state.reset();
  action(HotkeyAction::start(true));
  EXPECT_FALSE(query());
}

// One key, four situations: idle starts, recording stops, transcribing ignores the press, and a
// shown error starts again at once without waiting for the message to go.
TEST(ToggleDictation, StopsARecordingIgnoresBusyAndStartsHandsFree) {
  StateHarness h;
  h.state->dictation().toggleDictation();
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(true));
  // An empty transcript, held back for 1000 ms so that the third toggle falls into the
  // transcription. The 1200 ms below go past it and bring the error.
  h.speech->say("", 0, 1000);
  h.audio->nextStop = {testing::speechSamples(1.0), 1.0, 0.5f};
  h.state->dictation().toggleDictation();
  EXPECT_EQ(h.state->hud().phase(), Phase::transcribing());
  h.state->dictation().toggleDictation();
  EXPECT_EQ(h.state->hud().phase(), Phase::transcribing());
  h.advance(1200);
  EXPECT_EQ(h.state->hud().phase(), Phase::error("Keine Sprache erkannt"));
  h.state->dictation().toggleDictation();
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(true));
}

// If the timer of the finished result outlived the new start, it would hide the HUD in the middle
// of the recording.
TEST(AutoHide, ANewStartCancelsTheShownResultsTimer) {
  StateHarness h;
  h.audio->nextStop = {testing::speechSamples(1.0), 1.0, 0.5f};
  h.speech->say("hallo", 100);
  h.state->dictation().startDictation(false);
  h.state->dictation().stopAndProcessDictation();
  h.advance(200);
  ASSERT_EQ(h.state->hud().phase().kind, Phase::Kind::done);
  h.state->dictation().startDictation(false);
  h.advance(2500);
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(false));
  EXPECT_TRUE(h.hud->visible);
}

TEST(AutoHide, EachRequestReplacesThePreviousAndBusyPhasesAreLeftAlone) {
  StateHarness h;
  h.state->hud().scheduleAutoHide(1.0);
  h.state->hud().scheduleAutoHide(3.0);
  h.state->toggleHUDPreview();  // pinned: no auto-hide changes anything
  h.state->toggleHUDPreview();
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  h.state->dictation().startDictation(false);
  // Goes past both deadlines, 1.0 s and 3.0 s, so a leftover of either request would show as a
  // change of phase.
  h.advance(3500);
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(false));
}

// The demonstration looks like a recording but runs no recorder; its app name, time and bars are
// fixed sample values. While it is pinned, a real start is refused and an auto-hide passes without
// effect. Only the second toggle ends it.
TEST(HudPreview, PinnedDemonstrationRefusesStartsAndSurvivesAutoHide) {
  StateHarness h;
  h.state->toggleHUDPreview();
  EXPECT_TRUE(h.state->hud().demoPinned());
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(false));
  EXPECT_EQ(h.state->dictation().activeAppName(), "Slack");
  EXPECT_EQ(h.state->dictation().recordingElapsed(), 3.4);
  EXPECT_FLOAT_EQ(h.state->dictation().spectrumBars()[13], 1.0f);
  h.state->dictation().startDictation(true);
  EXPECT_EQ(h.journal->count("recorder.start"), 0u);
  h.state->hud().scheduleAutoHide(0.5);
  // Twice the 0.5 s requested, so the hide was due and had to be ignored.
  h.advance(1000);
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(false));
  h.state->toggleHUDPreview();
  EXPECT_FALSE(h.state->hud().demoPinned());
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  EXPECT_FALSE(h.hud->visible);
}

// Toggles the preview on and off, so that both the show and the hide would have been called.
TEST(HudPreview, NoHudControllerMeansNoShowOrHide) {
  StateHarness h;
  h.hud->available = false;
  h.state->toggleHUDPreview();
  h.state->toggleHUDPreview();
  EXPECT_EQ(h.hud->shows, 0);
  EXPECT_EQ(h.journal->count("hud.hide"), 0u);
}

}  // namespace
}  // namespace murvel

namespace murvel {
namespace {

// Follows the link in both directions: changes of the state must reach the model's properties, and
// clicks on the model must act on the state.
TEST(HudModelLink, MirrorsTheStateAndAnswersClicks) {
  StateHarness h;
  HudModel model;
  h.attachHudModel(model);
  h.context->snapshot = ActiveAppSnapshot{"Kate", "kate", "Notizen", std::nullopt};
  h.state->dictation().startDictation(true);
  EXPECT_EQ(model.phaseKind(), PhaseForQml::Recording);
  EXPECT_TRUE(model.handsFree());
  EXPECT_EQ(model.activeAppName(), "Kate");
  EXPECT_EQ(model.spectrumBars().size(), 28);
  h.audio->nextStop = {testing::speechSamples(1.0), 1.0, 0.5f};
  h.speech->say("hallo", 10);
  model.clickRecordingDot();  // hands-free: the dot stops
  EXPECT_EQ(model.phaseKind(), PhaseForQml::Transcribing);
  h.advance(160);
  EXPECT_EQ(model.phaseKind(), PhaseForQml::Done);
  // The full stop is added on the way; the transcript was only "hallo".
  EXPECT_EQ(model.preview(), "hallo.");
  int activations = 0;
  QObject::connect(&h.state->navigation(), &NavigationState::activateStudioRequested, [&] { ++activations; });
  // Moves away from the overview first, so that finding it selected afterwards proves the click
  // switched the tab.
  h.state->navigation().setSelectedTab(SidebarTab::settings);
  model.clickPill();
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(h.state->navigation().selectedTab(), SidebarTab::overview);
  // Plays the part of the output service reporting a correction: heard "kuber", written
  // "Kubernetes". Accepting it puts the word at the front of the dictionary and closes the HUD.
  h.output->correctionCallback("kuber", "Kubernetes");
  model.clickAcceptLearnedWord();
  EXPECT_EQ(h.state->workspace().dictionary.front().written, "Kubernetes");
  EXPECT_EQ(model.phaseKind(), PhaseForQml::Idle);
  // The demonstration's dot ends the demonstration.
  h.state->toggleHUDPreview();
  EXPECT_TRUE(model.demoPinned());
  // The same click that stopped a real recording above must unpin here.
  model.clickRecordingDot();
  EXPECT_FALSE(h.state->hud().demoPinned());
  EXPECT_EQ(model.phaseKind(), PhaseForQml::Idle);
}

}  // namespace
}  // namespace murvel
