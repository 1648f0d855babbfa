// Workspace edits, learned words from history edits, reprocess and restyle, settings
// commands, the bootstrap and the housekeeping tick.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <fstream>

#include "app/services/build_identity.h"
#include "app/state/meeting_state.h"
#include "state_fixture.h"

namespace murvel {
namespace {

using testing::StateHarness;
using testing::speechSamples;
using Phase = DictationPhase;

// The tests drive a complete state through its settings, dictation and readiness commands, with
// fakes for audio, speech, refinement, platform and clock. Results are checked twice where saving
// matters: in the workspace in memory and in the file, which this helper loads afresh. Delayed
// work moves on when a test advances the fake clock or processes Qt events, so the order of say(),
// command and advance() decides what is still running at a check. A function given to the harness
// fills the folder before the state is built, for tests about what a start finds there.
MurvelWorkspaceData stored(const StateHarness& h) { return MurvelStore(h.writtenWorkspace()).load(); }

// At start, the temporary files that crashed saves left in the workspace and archive
// folders go once they are an hour old; a younger one may be a save in flight.
TEST(Bootstrap, RemovesStaleTemporaryFilesOfInterruptedSaves) {
  namespace fs = std::filesystem;
  // Three hours is well past the limit of one hour.
  const auto hoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(3);
  // The files are in place before the state is constructed. No bootstrap call follows, so the
  // cleaning has to happen during construction.
  StateHarness h([&](const fs::path& folder) {
    fs::create_directories(folder / "AudioArchive");
    for (const fs::path& p : {folder / ".workspace-v2.json.tmp-0A1B2C3D", folder / ".workspace-v2.json.tmp-11111111",
                              folder / "AudioArchive" / ".E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav.tmp-ABCDEF01"}) {
      std::ofstream(p) << "partial";
      // Set after the stream has closed, as writing would move the time back to now.
      fs::last_write_time(p, hoursAgo);
    }
    // Keeps its fresh write time and so stands for a save in flight.
    std::ofstream(folder / ".workspace-v2.json.tmp-22222222") << "in flight";
  });
  EXPECT_FALSE(fs::exists(h.folder / ".workspace-v2.json.tmp-0A1B2C3D"));
  EXPECT_FALSE(fs::exists(h.folder / ".workspace-v2.json.tmp-11111111"));
  EXPECT_FALSE(fs::exists(h.folder / "AudioArchive" / ".E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav.tmp-ABCDEF01"));
  EXPECT_TRUE(fs::exists(h.folder / ".workspace-v2.json.tmp-22222222"));
}

TEST(WorkspaceEdits, DictionaryEntriesAndTheirTombstones) {
  StateHarness h;
  int syncs = 0;
  // Counts the requests for a silent sync, which go out with an edit while syncing is enabled.
  QObject::connect(h.state.get(), &MurvelAppState::silentSyncRequested, [&] { ++syncs; });
  h.state->settings().addDictionaryEntry(" kuber netties ", " Kubernetes");
  h.state->settings().addDictionaryEntry("x", "  ");      // no written form: ignored
  h.state->settings().addDictionaryEntry("", "Quorvin");  // a term without a spoken form is fine
  // A copy, so the IDs in it can still be used after the edits below change the workspace.
  auto dict = h.state->workspace().dictionary;
  // New entries go to the front: Quorvin was added last and comes first. The blank written form
  // left no entry and, as the count of 2 shows, asked for no sync.
  EXPECT_EQ(dict[0].written, "Quorvin");
  EXPECT_EQ(dict[1].spoken, "kuber netties");
  EXPECT_EQ(dict[1].written, "Kubernetes");
  EXPECT_EQ(syncs, 2);
  h.state->settings().addDictionaryEntry("kuber", "kubernetes");
  h.state->settings().deleteDictionaryEntry(dict[1].id);
  h.state->settings().deleteDictionaryEntry(h.state->workspace().dictionary[0].id);
  // Kubernetes and kubernetes were separate entries with the same normalized key, so deleting both
  // leaves one tombstone and not two.
  EXPECT_EQ(h.state->workspace().deletedDictionaryKeys, std::vector<std::string>{"kubernetes"});
  h.state->settings().deleteDictionaryEntry(Uuid::random());  // unknown: saves and syncs all the same
  // Two additions from before, one more, two deletions and the unknown ID: 2 + 1 + 2 + 1 = 6.
  EXPECT_EQ(syncs, 6);
  EXPECT_EQ(stored(h).dictionary, h.state->workspace().dictionary);

  // Written directly, so the change itself requests nothing; the addition after it must leave the
  // count at 6.
  h.state->mutableWorkspace().settings.enableICloudSync = false;
  h.state->settings().addDictionaryEntry("a", "Abc");
  EXPECT_EQ(syncs, 6);
}

TEST(WorkspaceEdits, SnippetsAndModes) {
  StateHarness h;
  h.state->settings().addSnippet("  Mfg ", " Mit freundlichen Grüßen ");
  h.state->settings().addSnippet("leer", " ");
  // The snippet with a blank expansion was ignored, so the front one is still Mfg. It is copied
  // because the workspace's own entry is changed and deleted below.
  const VoiceSnippet s = h.state->workspace().snippets.front();
  EXPECT_EQ(s.trigger, "Mfg");
  EXPECT_EQ(s.expansion, "Mit freundlichen Grüßen");
  EXPECT_TRUE(s.isEnabled);
  // Puts spaces and a capital back into the stored trigger, so that the tombstone mfg shows that
  // deleting normalizes the key and does not rely on a clean trigger.
  h.state->mutableWorkspace().snippets.front().trigger = "  Mfg ";
  h.state->settings().deleteSnippet(s.id);
  EXPECT_EQ(h.state->workspace().deletedSnippetTriggers, std::vector<std::string>{"mfg"});

  h.state->settings().addCustomMode(" Kundensupport ", " Freundlich antworten ", {"thunderbird"});
  h.state->settings().addCustomMode("Du", "Duzen", {});
  h.state->settings().addCustomMode("Leer", " ", {});
  const auto& modes = h.state->workspace().modes;
  // Five built-in modes and two custom ones; the mode with a blank instruction was refused. Custom
  // modes go to the end, at index 5 and 6. ASSERT stops here if they are missing, before the
  // indexing below.
  ASSERT_EQ(modes.size(), 7u);
  // A copy, since modes refers to the live list and this mode is deleted further down.
  const MurvelMode custom = modes[5];
  EXPECT_EQ(custom.name, "Kundensupport");
  // The label is the start of the name in capitals, cut to six letters: Kundensupport gives
  // KUNDEN, while Du is shorter and gives DU.
  EXPECT_EQ(custom.shortLabel, "KUNDEN");
  EXPECT_EQ(custom.icon, "wand.and.stars");
  EXPECT_EQ(custom.description, "Eigener Modus");
  EXPECT_EQ(custom.instruction, "Freundlich antworten");
  EXPECT_EQ(custom.appBundleIDs, std::vector<std::string>{"thunderbird"});
  EXPECT_FALSE(custom.isBuiltIn);
  // Custom modes get a random UUID as ID, unlike the fixed names such as mode.code of the built-in
  // ones.
  EXPECT_TRUE(Uuid::parse(custom.id));
  EXPECT_EQ(modes[6].shortLabel, "DU");

  // Selecting a mode by hand turns off the routing by app. Deleting the selected mode must turn it
  // on again and go back to mode.standard, or the selection would name a mode that is gone.
  h.state->settings().selectManualMode(custom.id);
  h.state->settings().deleteMode(custom.id);
  EXPECT_EQ(h.state->workspace().deletedModeIDs, std::vector<std::string>{custom.id});
  EXPECT_EQ(h.state->workspace().settings.selectedModeID, "mode.standard");
  EXPECT_TRUE(h.state->workspace().settings.autoRouteByApp);
  // A built-in mode is never removed, but its selection still returns to the standard mode.
  h.state->settings().selectManualMode(std::string("mode.code"));
  h.state->settings().deleteMode("mode.code");
  // The five built-in modes and Du remain, and no second tombstone is written.
  EXPECT_EQ(h.state->workspace().modes.size(), 6u);
  EXPECT_EQ(h.state->workspace().deletedModeIDs.size(), 1u);
  EXPECT_EQ(h.state->workspace().settings.selectedModeID, "mode.standard");
  EXPECT_TRUE(h.state->workspace().settings.autoRouteByApp);
}

TEST(WorkspaceEdits, HistoryEditOffersALearnedWordAndDeleteRemovesTheRecord) {
  StateHarness h;
  DictationRecord r;
  r.id = Uuid::random();
  r.finalText = "Wir nutzen kuber netties im Team.";
  h.state->mutableWorkspace().history = {r};
  int phaseChanges = 0;
  // Watches the HUD, because the learned word is offered without changing its phase.
  QObject::connect(&h.state->hud(), &HudState::phaseChanged, [&] { ++phaseChanges; });
  h.state->settings().updateHistoryRecordText(r.id, "  ");  // empty: ignored
  EXPECT_EQ(h.state->workspace().history[0].finalText, r.finalText);
  h.state->settings().updateHistoryRecordText(r.id, " Wir nutzen Kubernetes im Team. ");
  EXPECT_EQ(h.state->workspace().history[0].finalText, "Wir nutzen Kubernetes im Team.");
  ASSERT_TRUE(h.state->dictation().pendingLearnedWord());
  // The edit keeps Wir nutzen in front and im Team behind, so the changed middle gives the pair:
  // what was heard and what the user wrote instead.
  EXPECT_EQ(h.state->dictation().pendingLearnedWord()->first, "kuber netties");
  EXPECT_EQ(h.state->dictation().pendingLearnedWord()->second, "Kubernetes");
  EXPECT_EQ(phaseChanges, 0);
  // The corrected text is in the file as well, trimmed.
  EXPECT_EQ(stored(h).history.at(0).finalText, "Wir nutzen Kubernetes im Team.");
  // An edit without a candidate keeps the earlier offer.
  h.state->settings().updateHistoryRecordText(r.id, "Etwas ganz anderes, viel länger als vorher geschrieben.");
  EXPECT_EQ(h.state->dictation().pendingLearnedWord()->second, "Kubernetes");
  h.state->settings().deleteRecord(r.id);
  EXPECT_TRUE(h.state->workspace().history.empty());
  EXPECT_TRUE(stored(h).history.empty());
}

TEST(WorkspaceEdits, RetentionNeverEmptiesTheArchiveAndForgetsFileNames) {
  StateHarness h;
  h.state->mutableWorkspace().settings.audioRetention = AudioRetentionPolicy::days30;
  // What the fake recorder returns at the next stop: the samples, their length in seconds and a
  // level.
  h.audio->nextStop = {speechSamples(1.0), 1.0, 0.5f};
  h.speech->say("hallo", 10);
  h.state->dictation().startDictation(false);
  h.state->dictation().stopAndProcessDictation();
  h.advance(160);
  ASSERT_TRUE(h.state->workspace().history.at(0).audioFileName);
  // Shortening the retention from 30 to 7 days applies to existing recordings at once, but this
  // one was made a moment ago.
  h.state->settings().updateAudioRetention(AudioRetentionPolicy::days7);
  EXPECT_TRUE(h.state->workspace().history.at(0).audioFileName);  // recent: kept
  h.state->settings().updateAudioRetention(AudioRetentionPolicy::never);
  // With the policy never, the whole archive folder goes, and the record must drop its file name
  // so that it does not point to a missing recording.
  EXPECT_FALSE(h.state->workspace().history.at(0).audioFileName);
  EXPECT_FALSE(std::filesystem::exists(h.folder / "AudioArchive"));
  EXPECT_EQ(stored(h).settings.audioRetention, AudioRetentionPolicy::never);
  h.state->dictation().reprocessDictation(h.state->workspace().history.at(0).id);
  // Without a file name there is nothing to recognise again, so the record is not marked as busy.
  EXPECT_FALSE(h.state->dictation().restylingRecordID());
}

// One finished dictation with archived audio.
Uuid dictate(StateHarness& h, double seconds = 1.0) {
  // The retention policy must keep recordings, or the record would have no audio for
  // reprocessDictation() to read.
  h.state->mutableWorkspace().settings.audioRetention = AudioRetentionPolicy::days7;
  h.audio->nextStop = {speechSamples(seconds), seconds, 0.5f};
  h.speech->say("alter text", 100);
  h.state->dictation().startDictation(false);
  h.state->dictation().stopAndProcessDictation();
  h.advance(160);
  // New records go to the front. at() throws if the dictation left none, so a broken setup does
  // not go unnoticed.
  return h.state->workspace().history.at(0).id;
}

TEST(Reprocess, RecognisesTheArchivedAudioAgainWithTheRecordsMode) {
  StateHarness h;
  h.state->settings().addCustomMode("Eigen", "Kurz", {});
  std::string modeID = h.state->workspace().modes.back().id;
  Uuid id = dictate(h);
  // The dictation ran before the mode was assigned, so the custom mode in the later request can
  // come just from the record.
  h.state->mutableWorkspace().history[0].modeID = modeID;
  // The 300 is the recognition time to be reported and the 50 the delay before the answer. The
  // record is therefore still busy until the clock has advanced by 50.
  h.speech->say("neuer text", 300, 50);
  h.refinement->refiner = [](const llmcore::RefineRequest&) {
    // The answer names an engine other than the record's, so the check of engineName below can
    // tell whether it was taken over.
    return llmcore::RefinementResult{"Neuer Text.", 44, "Präzise", false};
  };
  h.state->dictation().reprocessDictation(id);
  EXPECT_EQ(h.state->dictation().restylingRecordID(), id);
  h.advance(50);
  EXPECT_FALSE(h.state->dictation().restylingRecordID());
  // One second of archived audio is 16000 samples, so the recording was read back in full.
  EXPECT_EQ(h.speech->transcribedSampleCounts.back(), 16000u);
  EXPECT_EQ(h.refinement->refineRequests.back().mode.id, modeID);
  // The selection and the context of the first dictation belong to that moment and are not sent
  // again.
  EXPECT_FALSE(h.refinement->refineRequests.back().selectedText);
  EXPECT_FALSE(h.refinement->refineRequests.back().previousContext);
  const DictationRecord& r = h.state->workspace().history[0];
  EXPECT_EQ(r.rawText, "neuer text");
  EXPECT_EQ(r.finalText, "Neuer Text.");
  EXPECT_EQ(r.asrMs, 300);
  EXPECT_EQ(r.llmMs, 44);
  EXPECT_EQ(r.engineName, "Kompakt");  // the engine of the original text stays
  EXPECT_EQ(stored(h).history.at(0).finalText, "Neuer Text.");

  // The mode was deleted meanwhile: the standard mode refines; the record keeps its mode.
  h.state->settings().deleteMode(modeID);
  // No delay this time, so the result is there when reprocessDictation() returns.
  h.speech->say("dritter text", 10);
  h.state->dictation().reprocessDictation(id);
  EXPECT_EQ(h.refinement->refineRequests.back().mode.id, "mode.standard");
  EXPECT_EQ(h.state->workspace().history[0].modeID, modeID);
}

TEST(Reprocess, FailuresLeaveTheRecordAlone) {
  StateHarness h;
  Uuid id = dictate(h);
  // A full copy: the comparisons below cover every field of the record, not just its text.
  DictationRecord before = h.state->workspace().history[0];
  h.speech->failSpeech("kaputt");
  h.state->dictation().reprocessDictation(id);
  EXPECT_FALSE(h.state->dictation().restylingRecordID());
  h.speech->say("etwas", 10);
  h.refinement->refiner = [](const llmcore::RefineRequest&) {
    // An empty result counts as no answer. Taking it over would wipe the text the user already
    // has.
    return llmcore::RefinementResult{"", 0, "Kein Text", false};
  };
  h.state->dictation().reprocessDictation(id);
  EXPECT_EQ(h.state->workspace().history[0], before);
  // The language-model service went away without an answer: the record is no longer busy.
  h.speech->say("etwas", 10);
  h.refinement->refineError = "cancelled";
  h.state->dictation().reprocessDictation(id);
  EXPECT_EQ(h.state->workspace().history[0], before);
  EXPECT_FALSE(h.state->dictation().restylingRecordID());
  h.refinement->refineError.reset();
  // Deleted while it runs: not recreated.
  h.speech->say("etwas", 10, 100);
  h.refinement->refiner = {};
  h.state->dictation().reprocessDictation(id);
  h.state->settings().deleteRecord(id);
  h.advance(100);
  EXPECT_TRUE(h.state->workspace().history.empty());
  EXPECT_FALSE(h.state->dictation().restylingRecordID());
  // Unknown record or missing file: nothing starts.
  size_t transcriptions = h.journal->count("transcribe");
  h.state->dictation().reprocessDictation(Uuid::random());
  // The count was taken just before, so an unknown ID must not even reach the recogniser.
  EXPECT_EQ(h.journal->count("transcribe"), transcriptions);
}

TEST(Reprocess, ARecordWithLiveSentencesIsRecognisedWhole) {
  StateHarness h;
  h.state->mutableWorkspace().settings.audioRetention = AudioRetentionPolicy::days7;
  h.context->snapshot = ActiveAppSnapshot{"Kate", "kate", "Notizen", std::nullopt};
  h.context->frontmost = "kate";
  h.state->dictation().startDictation(true);
  // One second of audio for the live recognition to fetch while the recording goes on.
  h.audio->drains.push_back(speechSamples(1.0));
  h.speech->say("erster satz", 10);
  h.state->dictation().receiveSpectrum(std::vector<float>(28, 0.1f), 0.3f, 1);
  StateHarness::processEvents();
  h.advance(2000);
  // The level falls from 0.3 to 0.0. After two seconds of this silence the first sentence is
  // closed and kept as a committed chunk.
  h.state->dictation().receiveSpectrum(std::vector<float>(28, 0.1f), 0.0f, 1);
  StateHarness::processEvents();
  h.advance(2000);
  ASSERT_EQ(h.state->dictation().committedSentenceChunks().size(), 1u);
  // The stop returns just the audio that was not fetched live, one second, although the recording
  // lasted 5.0 s.
  h.audio->nextStop = {speechSamples(1.0), 5.0, 0.5f};
  h.speech->say("zweiter satz", 10);
  h.state->dictation().stopAndProcessDictation();
  h.advance(160);
  Uuid id = h.state->workspace().history.at(0).id;
  h.speech->say("erster satz zweiter satz", 10);
  h.state->dictation().reprocessDictation(id);
  // 16000 samples of the live sentence and 16000 of the rest: the archive must hold both parts, or
  // recognising again would lose the first sentence.
  EXPECT_EQ(h.speech->transcribedSampleCounts.back(), 32000u);
  EXPECT_EQ(h.state->workspace().history[0].finalText, "erster satz zweiter satz.");
}

TEST(Restyle, RewritesByCommandModeAndCopiesTheResult) {
  StateHarness h;
  Uuid id = dictate(h);
  // Turned off by the user, so that the test can show that a restyle works without this setting.
  h.state->mutableWorkspace().settings.enableCommandMode = false;
  h.refinement->refiner = [](const llmcore::RefineRequest&) {
    return llmcore::RefinementResult{"Old text in English.", 80, "Kompakt", true};
  };
  h.state->dictation().restyleHistoryRecord(id, "Translate cleanly into natural English", "Englisch");
  const auto& request = h.refinement->refineRequests.back();
  // A restyle is sent as a voice command: the instruction takes the place of the transcript and
  // the record's text that of the selection. Command mode therefore has to be on in the request.
  EXPECT_EQ(request.rawTranscript, "Translate cleanly into natural English");
  EXPECT_EQ(request.selectedText, "alter text.");
  EXPECT_TRUE(request.settings.enableCommandMode);
  // No snippets go along, so a trigger word inside the instruction cannot be expanded.
  EXPECT_TRUE(request.snippets.empty());
  EXPECT_EQ(request.mode.id, "mode.standard");
  const DictationRecord& r = h.state->workspace().history[0];
  EXPECT_EQ(r.finalText, "Old text in English.");
  EXPECT_EQ(r.modeName, "Englisch");
  // The final text and the mode name change, but the recognised text stays as it was spoken.
  EXPECT_EQ(r.rawText, "alter text");
  EXPECT_EQ(h.output->clipboardTexts, std::vector<std::string>{"Old text in English."});
  EXPECT_FALSE(h.state->dictation().restylingRecordID());
  EXPECT_FALSE(h.state->workspace().settings.enableCommandMode);  // only the request's copy changed

  h.refinement->refiner = [](const llmcore::RefineRequest&) {
    return llmcore::RefinementResult{"", 0, "Kein Text", false};
  };
  h.state->dictation().restyleHistoryRecord(id, "Locker, kurz und natürlich formulieren", "Locker");
  EXPECT_EQ(h.state->workspace().history[0].modeName, "Englisch");
  // An empty answer leaves the clipboard alone as well; the one text is from the first restyle.
  EXPECT_EQ(h.output->clipboardTexts.size(), 1u);

  h.refinement->refineError = "cancelled";
  h.state->dictation().restyleHistoryRecord(id, "Locker, kurz und natürlich formulieren", "Locker");
  EXPECT_EQ(h.state->workspace().history[0].modeName, "Englisch");
  // After an error the busy mark must go too, or the record would look as if it were still being
  // rewritten.
  EXPECT_FALSE(h.state->dictation().restylingRecordID());
}

TEST(SettingsCommands, OutputLanguageIsWrittenAndSavedOnlyWhenItChanges) {
  StateHarness h;
  const OutputLanguagePreference translated = OutputLanguagePreference::allOptions().back();
  // If the last option were already the default, the first selection would change nothing and the
  // counts below would prove nothing.
  ASSERT_NE(h.state->workspace().settings.outputLanguage, translated);
  int changes = 0;
  QObject::connect(&h.state->settings(), &SettingsState::workspaceChanged, [&] { ++changes; });
  h.state->settings().selectOutputLanguage(translated);
  EXPECT_EQ(h.state->workspace().settings.outputLanguage, translated);
  EXPECT_EQ(stored(h).settings.outputLanguage, translated);
  h.state->settings().selectOutputLanguage(translated);
  // The second selection of the same language emits no signal, so the count stays at 1.
  EXPECT_EQ(changes, 1);
}

TEST(SettingsCommands, HotkeyEngineModeOnboardingAndLogin) {
  StateHarness h;
  h.state->settings().updateHotkey(HotkeyChoice::rightCommand);
  // The choice goes to the platform at once, without a restart, as well as into the saved
  // settings.
  EXPECT_EQ(h.platform->hotkeyChoices, std::vector<HotkeyChoice>{HotkeyChoice::rightCommand});
  EXPECT_EQ(stored(h).settings.hotkey, HotkeyChoice::rightCommand);

  h.state->settings().selectEngine(LocalLLMEngineID::fastCleanOnly);
  EXPECT_EQ(stored(h).settings.activeEngine, LocalLLMEngineID::fastCleanOnly);
  // Choosing an engine also warms it up, before the first dictation needs it.
  EXPECT_EQ(h.refinement->refinerWarmUps, std::vector<LocalLLMEngineID>{LocalLLMEngineID::fastCleanOnly});

  h.state->settings().selectManualMode(std::string("mode.notes"));
  EXPECT_FALSE(stored(h).settings.autoRouteByApp);
  EXPECT_EQ(stored(h).settings.selectedModeID, "mode.notes");
  h.state->settings().selectManualMode(std::nullopt);
  EXPECT_TRUE(stored(h).settings.autoRouteByApp);
  // No mode means automatic routing. The last manual choice is kept in the settings and merely not
  // used for now.
  EXPECT_EQ(stored(h).settings.selectedModeID, "mode.notes");

  EXPECT_TRUE(h.state->navigation().showOnboarding());
  h.state->settings().completeOnboarding();
  EXPECT_FALSE(h.state->navigation().showOnboarding());
  EXPECT_TRUE(stored(h).settings.hasCompletedOnboarding);

  int changes = 0;
  QObject::connect(&h.state->settings(), &SettingsState::launchAtLoginEnabledChanged, [&] { ++changes; });
  h.state->settings().setLaunchAtLoginEnabled(true);
  EXPECT_TRUE(h.state->settings().launchAtLoginEnabled());
  // The platform now refuses the change. The state must go on showing what is really in force, so
  // the value stays true and no second signal is sent.
  h.platform->loginRefused = true;
  h.state->settings().setLaunchAtLoginEnabled(false);
  EXPECT_TRUE(h.state->settings().launchAtLoginEnabled());
  EXPECT_EQ(changes, 1);
}

TEST(Construction, HistoryWithoutTheOnboardingFlagSkipsTheWizard) {
  StateHarness h([](const std::filesystem::path& folder) {
    MurvelWorkspaceData w;
    // One record in the history marks a user who has worked with the program before, although the
    // onboarding flag in the saved file is still false.
    w.history.push_back(DictationRecord{});
    w.modes.front().name = "Mein Standard";
    MurvelStore(folder / "workspace-v2.json").save(w);
  });
  EXPECT_FALSE(h.state->navigation().showOnboarding());
  EXPECT_TRUE(h.state->workspace().settings.hasCompletedOnboarding);
  EXPECT_FALSE(stored(h).settings.hasCompletedOnboarding);  // construction saves nothing
  EXPECT_EQ(h.state->dictation().activeModeName(), "Mein Standard");
  // No such record exists, but the command saves all the same and so carries the corrected flag
  // from memory to the file.
  h.state->settings().deleteRecord(Uuid::random());
  EXPECT_TRUE(stored(h).settings.hasCompletedOnboarding);
}

TEST(Bootstrap, RunsOnceAndWiresEverything) {
  StateHarness h;
  int syncs = 0;
  QObject::connect(h.state.get(), &MurvelAppState::silentSyncRequested, [&] { ++syncs; });
  h.state->bootstrapIfNeeded();
  // Timers started by the first call. A second call that was not ignored would add its own and run
  // the periodic work twice.
  size_t timers = h.scheduler->pendingTimers();
  h.state->bootstrapIfNeeded();
  EXPECT_EQ(h.scheduler->pendingTimers(), timers);
  EXPECT_EQ(h.platform->hotkeyChoices, std::vector<HotkeyChoice>{HotkeyChoice::rightOption});
  EXPECT_EQ(h.journal->count("hotkey.start"), 1u);
  // The devices are listed off the GUI thread.
  QElapsedTimer clock;
  clock.start();
  // Qt events are processed here so that the result from the other thread can arrive; after 10 s
  // the loop gives up and the check below fails instead of hanging.
  while (h.state->readiness().availableInputDevices().empty() && clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
    QThread::msleep(2);
  }
  EXPECT_EQ(h.state->readiness().availableInputDevices().size(), 1u);
  // Syncing is on by default, and the two bootstrap calls together make one request.
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(h.speech->speechWarmUps, 1);
  EXPECT_EQ(h.refinement->refinerWarmUps, std::vector<LocalLLMEngineID>{LocalLLMEngineID::mlxGemma3_4B});
  EXPECT_FALSE(h.state->sync().showDiagnosticSheet());
  // Bootstrap has to connect the recorder's spectrum callback. Calling an empty function would
  // throw, so the test stops here if it is missing.
  ASSERT_TRUE(h.audio->spectrum);
  h.state->dictation().startDictation(false);
  h.audio->spectrum(std::vector<float>(28, 0.3f), 0.25f, 0.5);
  // The level is checked after the pending events have run, as the callback does not come from the
  // state itself.
  StateHarness::processEvents();
  EXPECT_FLOAT_EQ(static_cast<float>(h.state->dictation().audioLevel()), 0.25f);
}

TEST(Bootstrap, ASessionWithoutHotkeyAndPasteSaysSoOnce) {
  const std::string why = "Wayland-Sitzung: Tastenkürzel, Einfügen und aktives Fenster brauchen eine X11-Sitzung.";
  StateHarness h;
  // Set before bootstrap, which reads the reason and turns it into the notice.
  h.platform->unavailableReason = why;
  int notices = 0;
  QObject::connect(&h.state->readiness(), &ReadinessState::sessionNoticeChanged, [&] { ++notices; });
  h.state->bootstrapIfNeeded();
  // The studio window's notice, and the HUD for a moment.
  EXPECT_EQ(h.state->readiness().sessionNotice(), why);
  EXPECT_EQ(h.state->hud().phase(), Phase::error(why));
  EXPECT_TRUE(h.hud->visible);
  EXPECT_EQ(h.hud->shows, 1);
  // Advances by exactly the time the notice stays, in milliseconds, after which the HUD must be
  // idle and hidden again.
  h.advance(static_cast<int>(MurvelAppState::kSessionNoticeSeconds * 1000));
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());
  EXPECT_FALSE(h.hud->visible);
  // Once: neither the housekeeping nor a second bootstrap says it again.
  h.advance(10000);
  h.state->bootstrapIfNeeded();
  // Still the one show from the first bootstrap.
  EXPECT_EQ(h.hud->shows, 1);
  h.state->readiness().dismissSessionNotice();
  EXPECT_FALSE(h.state->readiness().sessionNotice());
  // One signal when the notice appeared and one when it was dismissed; the second bootstrap added
  // none.
  EXPECT_EQ(notices, 2);

  // The counterpart: a platform without an unavailable reason gives no notice and leaves the HUD
  // hidden.
  StateHarness x11;
  x11.state->bootstrapIfNeeded();
  EXPECT_FALSE(x11.state->readiness().sessionNotice());
  EXPECT_EQ(x11.hud->shows, 0);
  EXPECT_EQ(x11.state->hud().phase(), Phase::idle());
}

TEST(Bootstrap, SyncOffStartsNoSync) {
  StateHarness h([](const std::filesystem::path& folder) {
    MurvelWorkspaceData w;
    // Saved in the workspace file before the start, because the default would request a sync
    // during bootstrap.
    w.settings.enableICloudSync = false;
    MurvelStore(folder / "workspace-v2.json").save(w);
  });
  int syncs = 0;
  QObject::connect(h.state.get(), &MurvelAppState::silentSyncRequested, [&] { ++syncs; });
  h.state->bootstrapIfNeeded();
  EXPECT_EQ(syncs, 0);
}

TEST(Bootstrap, UnexpectedPreviousExitOpensTheCrashFollowUp) {
  StateHarness h([](const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "log");
    // The marker of a running session. Found at the next start, it means that the previous run did
    // not end in the normal way.
    std::ofstream(folder / "log" / ".active_session") << "active\n";
  });
  h.state->bootstrapIfNeeded();
  EXPECT_TRUE(h.state->sync().showDiagnosticSheet());
  EXPECT_TRUE(h.state->sync().diagnosticIsCrashFollowUp());
  auto lines = h.log->lines();
  // Exactly two entries, the launch first. The checks look at the ends of the lines, since other
  // text comes before the event names.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" app.launch"));
  EXPECT_TRUE(lines[1].ends_with(" app.previous_exit_unexpected"));
}

TEST(DiagnosticReport, SummaryOfTheState) {
  StateHarness h;
  // Without the accessibility permission, the third line must say Fehlt for Bedienungshilfen.
  h.platform->trusted = false;
  auto lines = h.state->sync().diagnosticSummaryLines();
  ASSERT_EQ(lines.size(), 3u);
  // The program's own version and build, not the report's placeholders.
  EXPECT_TRUE(lines[0].starts_with("Murvel " + programVersion() + " (" + programBuild() + ") · ")) << lines[0];
  EXPECT_EQ(lines[1], "Spracherkennung: Bereit · Glättung: Optimal (Empfohlen)");
  EXPECT_EQ(lines[2], "Mikrofon: OK · Bedienungshilfen: Fehlt · 1 Log-Zeilen");
}

TEST(Housekeeping, CallBannerRulesEveryTwoSeconds) {
  StateHarness h;
  h.state->bootstrapIfNeeded();
  // Bootstrap may already have refreshed the permissions, so the count is compared with this value
  // and not with zero.
  int refreshes = h.platform->permissionRefreshes;
  h.context->activeCall = "Zoom";
  // One millisecond short of the two seconds nothing may be shown; the next millisecond triggers
  // the tick.
  h.advance(1999);
  EXPECT_FALSE(h.state->readiness().detectedCallApp());
  h.advance(1);
  EXPECT_EQ(h.platform->permissionRefreshes, refreshes + 1);
  EXPECT_EQ(h.state->readiness().detectedCallApp(), "Zoom");
  h.state->readiness().dismissCallBanner();
  h.advance(2000);
  EXPECT_FALSE(h.state->readiness().detectedCallApp());  // dismissed while the call lasts
  // The dismissal belongs to the call that is running. The first tick that finds no call clears
  // it, which is why the clock has to advance before Zoom is set again.
  h.context->activeCall.reset();
  h.advance(2000);
  EXPECT_FALSE(h.state->readiness().dismissedCallApp());
  h.context->activeCall = "Zoom";
  h.advance(2000);
  EXPECT_EQ(h.state->readiness().detectedCallApp(), "Zoom");  // the next call shows again
  // During a meeting only the permissions are refreshed.
  h.state->meetings().setRecordingMeeting(true);
  h.context->activeCall = "Jitsi Meet";
  refreshes = h.platform->permissionRefreshes;
  h.advance(2000);
  EXPECT_EQ(h.platform->permissionRefreshes, refreshes + 1);
  // Jitsi Meet is not picked up while a meeting is recorded, so the value from before the
  // recording stays.
  EXPECT_EQ(h.state->readiness().detectedCallApp(), "Zoom");
}

}  // namespace
}  // namespace murvel
