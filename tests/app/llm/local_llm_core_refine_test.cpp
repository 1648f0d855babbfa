// The text engines' core: the refinement's decision table, the model's answers and their
// post-processing, failures, the prefill and the session cache.
#include "app/llm_core/local_llm_core.h"

#include <gtest/gtest.h>

#include "app/llm/llm_core_fixture.h"
#include "core/text/fast_cleaner.h"

namespace murvel::llmcore {
namespace {

using namespace coretest;

// The refinement decision table.

TEST_F(LlmCoreTest, ShortcutsAnswerWithoutAModel) {
  // The last field switches a snippet on or off: the first one may expand, the second may not.
  VoiceSnippet sig{Uuid::random(), "meine signatur", "Beste Grüße\nJara", true};
  VoiceSnippet off{Uuid::random(), "alte signatur", "Tschüss", false};
  // Checks the premise of the "already clean" rows. If the cleaner judged this sentence
  // differently, they would fail for a reason that has nothing to do with the core.
  ASSERT_TRUE(FastCleaner::isAlreadyCleanStandardDictation("Ich komme morgen gegen Mittag vorbei.",
                                                           FastCleaner::DetectedLanguage::german));

  // An expected result lists the text, the milliseconds, the engine's name shown to the user and
  // whether the dictation was treated as a command.
  struct Case {
    const char* name;
    RefineRequest r;
    RefinementResult expected;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, RefineRequest r, RefinementResult e) { cases.push_back({name, std::move(r), e}); };

  // Blank speech ends the work first. A selection does not turn it into a command, so the last
  // field stays false.
  add("empty", request("   ", E::mlxGemma3_4B), {"", 0, "Kein Text", false});
  auto emptyCommand = request("  ", E::mlxGemma3_4B);
  emptyCommand.selectedText = "Markierter Text";
  add("empty, selection", emptyCommand, {"", 0, "Kein Text", false});
  auto snippet = request("Meine Signatur.", E::mlxGemma3_4B);
  // The trigger matches despite the capitals and the final full stop. The disabled snippet stands
  // first to show that it does not end the search.
  snippet.snippets = {off, sig};
  add("snippet", snippet, {"Beste Grüße\nJara", 0, "Snippet · Sofort", false});
  // A composed and a decomposed umlaut are the same trigger, on either side.
  VoiceSnippet greeting{Uuid::random(), "Grüße an alle", "Viele Grüße an das ganze Team", true};
  // A "u" followed by the combining mark U+0308 looks like "ü" but has other bytes, so a plain
  // string comparison would miss the trigger.
  auto decomposedSpoken = request("Gru\u0308ße an alle.", E::mlxGemma3_4B);
  decomposedSpoken.snippets = {greeting};
  add("snippet, decomposed umlaut spoken", decomposedSpoken,
      {"Viele Grüße an das ganze Team", 0, "Snippet · Sofort", false});
  VoiceSnippet decomposedGreeting{Uuid::random(), "Gru\u0308ße an alle", "Viele Grüße an das ganze Team", true};
  auto decomposedTrigger = request("Grüße an alle", E::mlxGemma3_4B);
  decomposedTrigger.snippets = {decomposedGreeting};
  add("snippet, decomposed umlaut in the trigger", decomposedTrigger,
      {"Viele Grüße an das ganze Team", 0, "Snippet · Sofort", false});
  add("already clean", request("Ich komme morgen gegen Mittag vorbei.", E::mlxGemma3_4B, standardMode()),
      {"Ich komme morgen gegen Mittag vorbei.", 1, "Sofort-Glättung", false});
  auto sameAuto = request("Ich komme morgen gegen Mittag vorbei.", E::mlxGemma3_4B, standardMode());
  sameAuto.settings.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::automatic);
  add("translate auto counts as same", sameAuto,
      {"Ich komme morgen gegen Mittag vorbei.", 1, "Sofort-Glättung", false});
  // The clock of the loop stands still, yet answers from the clean-up show 1 ms, while blank
  // speech and snippets show 0.
  add("clean-up only", request("ich komme morgen", E::fastCleanOnly), {"Ich komme morgen", 1, "Direkt", false});
  add("hub engine not on disk", request("ich komme morgen", E::mlxQwen3_4B), {"Ich komme morgen", 1, "Direkt", false});
  add("system model, dictation", request("ich komme morgen", E::appleIntelligence),
      {"Ich komme morgen", 1, "Direkt", false});
  // In a command the speech is the instruction and the selection is the text to change. With no
  // model to carry it out, the selection is returned as it was, so putting the result in its place
  // loses nothing.
  auto command = request("mach das höflich", E::appleIntelligence);
  command.selectedText = "gib mir das";
  add("system model, command", command, {"gib mir das", 1, "Kein Sprachmodell aktiv", true});
  auto hubCommand = request("mach das höflich", E::mlxQwen3_4B);
  hubCommand.selectedText = "gib mir das";
  add("hub command without model", hubCommand, {"gib mir das", 1, "Kein Sprachmodell aktiv", true});
  // Without a model there is no translation either: the cleaned text comes back in the language it
  // was spoken in.
  auto cleanOnlyTranslation = request("ich komme morgen", E::fastCleanOnly);
  cleanOnlyTranslation.settings.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::english);
  add("clean-up only, translation", cleanOnlyTranslation, {"Ich komme morgen", 1, "Direkt", false});
  // A single word over a selection is taken as dictated text, so the result is the word itself and
  // not the selection.
  auto oneWord = request("höflich", E::appleIntelligence);
  oneWord.selectedText = "gib mir das";
  add("one word is no command", oneWord, {"Höflich", 1, "Direkt", false});
  auto blank = request("mach das höflich", E::appleIntelligence);
  blank.selectedText = " \n\t ";
  add("blank selection is no command", blank, {"Mach das höflich", 1, "Direkt", false});
  // The speech matches an enabled trigger here, but the selection makes it a command, and that is
  // decided before snippets are looked up.
  auto commandNoSnippets = request("meine signatur", E::appleIntelligence);
  commandNoSnippets.snippets = {sig};
  commandNoSnippets.selectedText = "Text";
  add("commands never expand snippets", commandNoSnippets, {"Text", 1, "Kein Sprachmodell aktiv", true});
  auto disabled = request("alte signatur", E::fastCleanOnly);
  disabled.snippets = {off};
  add("disabled snippet", disabled, {"Alte signatur", 1, "Direkt", false});

  // One core runs all rows in turn. No row loads a model, so none can change the outcome of a
  // later one.
  for (auto& c : cases) EXPECT_EQ(run(c.r), c.expected) << c.name;
  EXPECT_TRUE(rt->loads.empty());     // refinement never downloads
  EXPECT_TRUE(rt->requests.empty());  // and no model ran
  // The 1 ms in the results above is not an inference time, so this value stays unset.
  EXPECT_FALSE(core->lastInferenceMs());
}

TEST_F(LlmCoreTest, HubModelAnswersArePostProcessedAndTimed) {
  loadEngine(E::mlxQwen3_1_7B);
  auto r = request("ich komme am montag nein am dienstag", E::mlxQwen3_1_7B);
  // start() and not run(), because the test holds the answer back to look at the request and to
  // move the clock.
  auto out = start(r);
  loop.runPending();
  ASSERT_EQ(rt->requests.size(), 1u);
  auto& req = *rt->requests[0];
  EXPECT_FALSE(req.forked);
  EXPECT_EQ(req.options.enableThinking, std::optional<bool>(false));
  // The lower bound for short dictations, as maxNewTokens(1) shows in the last test.
  EXPECT_EQ(req.params.maxNewTokens, 80);
  // Temperature 0 takes the likeliest token each time, so the same dictation gives the same
  // answer, and the two sampling limits below are left open.
  EXPECT_EQ(req.params.temperature, 0.0f);
  EXPECT_EQ(req.params.topK, 0);
  EXPECT_EQ(req.params.topP, 1.0f);
  // The prompt is built from the cleaned text, hence the capital "I" that the raw dictation lacks.
  auto prompt = PromptBuilder::dictationPrompt("Ich komme am montag nein am dienstag", casualMode(),
                                               FastCleaner::DetectedLanguage::german, std::nullopt, {}, std::nullopt);
  EXPECT_EQ(req.instructions, prompt.system);
  EXPECT_EQ(req.user, prompt.user);

  loop.advance(1234ms);
  rt->answer(0, "Ich komme am Dienstag.");
  loop.runPending();
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ(**out, (RefinementResult{"Ich komme am Dienstag.", 1234, "Schnell (DE & EN)", false}));
  // A model has answered, so the time is now recorded, and it equals the one in the result.
  EXPECT_EQ(core->lastInferenceMs(), 1234);
  EXPECT_FALSE(core->lastUsedKVCache());
  EXPECT_EQ(core->prefixSessionCount(), 1u);
  EXPECT_EQ(loop.activeTimers(), 0u);  // the watchdog is gone

  // The same mode again forks the stored session.
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) {
    return std::optional<std::string>("Noch ein Satz, der glatt werden soll.");
  };
  auto again = run(request("noch ein satz der glatt werden soll", E::mlxQwen3_1_7B));
  EXPECT_TRUE(rt->requests.back()->forked);
  EXPECT_TRUE(core->lastUsedKVCache());
  EXPECT_EQ(again.text, "Noch ein Satz, der glatt werden soll.");
  // Forking leaves the stored session in place and adds no second one under the same key.
  EXPECT_EQ(core->prefixSessionCount(), 1u);

  // An application name never changes a dictation prompt.
  auto named = request("noch ein satz der glatt werden soll", E::mlxQwen3_1_7B);
  named.appName = "Slack";
  run(named);
  // Request 1 is the same dictation without an application name. Equal instructions also mean that
  // the stored session still fits.
  EXPECT_EQ(rt->requests.back()->instructions, rt->requests[1]->instructions);
}

// Destroys a core while its request is still open and then lets the runtime answer. The answer
// must not even reach the loop, which in the application could be gone as well.
TEST_F(LlmCoreTest, AnAnswerThatArrivesAfterTheServiceIsGoneIsNotPosted) {
  // The runtime's thread may finish after the service and its loop are gone.
  struct CountingLoop : ManualMainLoop {
    int posts = 0;
    // Counts and then passes the task on, so the core works as it does on the plain loop.
    void post(std::function<void()> task) override {
      ++posts;
      ManualMainLoop::post(std::move(task));
    }
  } counting;
  // A second core on the fixture's runtime, so that it can be destroyed in the middle of the test.
  // It is declared after the loop it refers to and is therefore also gone first if the test ends
  // early.
  auto own = std::make_unique<LocalLLMCore>(counting, rt);
  rt->placeModel(E::mlxQwen3_1_7B);
  own->downloadOrLoad(E::mlxQwen3_1_7B);
  counting.runPending();
  rt->finishLoad(rt->loads.size() - 1, true);
  counting.runPending();
  ASSERT_EQ(own->loadedEngineID(), E::mlxQwen3_1_7B);
  bool called = false;
  own->refine(request("ich komme am montag nein am dienstag", E::mlxQwen3_1_7B),
              [&](RefinementResult) { called = true; });
  counting.runPending();
  ASSERT_EQ(rt->requests.size(), 1u);
  own.reset();
  // Runs whatever is still queued, so that the count taken next can change only through the late
  // answer.
  counting.runPending();
  const int before = counting.posts;
  rt->answer(0, "zu spät");
  // Checked before the loop runs again. Looking only at the callback would miss a task that was
  // posted and then dropped.
  EXPECT_EQ(counting.posts, before);
  counting.runPending();
  EXPECT_FALSE(called);
}

TEST_F(LlmCoreTest, GemmaGetsNoTemplateSwitchAndCommandsAndTranslationsSkipTheSecondCleanUp) {
  loadEngine(E::mlxGemma3_4B);
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("ähm so ist es besser"); };
  auto command = request("formuliere das höflich", E::mlxGemma3_4B);
  command.selectedText = std::string(100, 'x');
  auto c = run(command);
  // Left unset for this engine, whereas the requests to the other model family carry an explicit
  // false.
  EXPECT_FALSE(rt->requests.back()->options.enableThinking);
  EXPECT_EQ(rt->requests.back()->params.maxNewTokens, 109);  // from the selection's 100 characters
  // The leading filler word survives: a command's answer is passed on as the model wrote it.
  EXPECT_EQ(c, (RefinementResult{"ähm so ist es besser", 0, "Optimal (Empfohlen)", true}));

  auto translation = request("ich komme morgen", E::mlxGemma3_4B);
  translation.settings.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::english);
  EXPECT_EQ(run(translation).text, "ähm so ist es besser");

  auto plain = run(request("ich komme morgen", E::mlxGemma3_4B));
  // The same answer to a plain dictation goes through the cleaner again, which drops the filler
  // and capitalises the next word. The check looks for a part of the text and so leaves the ending
  // open.
  EXPECT_NE(plain.text.find("So ist es besser"), std::string::npos) << plain.text;  // filler gone again
}

// Lets the watchdog end three generations and then has one fail. Each must give the result that
// would have come without a model, with the time that was spent waiting.
TEST_F(LlmCoreTest, FailuresAndTheWatchdogGiveTheFallback) {
  loadEngine(E::mlxQwen3_1_7B);
  struct Case {
    const char* name;
    std::string raw;
    bool command;
    std::chrono::milliseconds limit;
  } cases[] = {
      {"79 words", words(79), false, 6000ms},
      {"80 words", words(80), false, 10000ms},
      {"command", "mach das kurz", true, 12000ms},
  };
  for (auto& c : cases) {
    auto r = request(c.raw, E::mlxQwen3_1_7B);
    if (c.command) r.selectedText = "Der markierte Text";
    // Requests pile up over the rows, so the new one is found by comparing with the count before.
    std::size_t before = rt->requests.size();
    auto out = start(r);
    loop.runPending();
    ASSERT_EQ(rt->requests.size(), before + 1) << c.name;
    // One millisecond before the limit nothing may have happened. The next one must both deliver
    // the fallback and ask the runtime to stop, so that the model does not go on working for
    // nobody.
    loop.advance(c.limit - 1ms);
    EXPECT_FALSE(out->has_value()) << c.name;
    EXPECT_FALSE(rt->requests.back()->stop.stop_requested());
    loop.advance(1ms);
    ASSERT_TRUE(out->has_value()) << c.name;
    EXPECT_TRUE(rt->requests.back()->stop.stop_requested()) << c.name;
    // The result reports the whole wait although the text did not come from the model.
    EXPECT_EQ((*out)->llmMs, c.limit.count()) << c.name;
    EXPECT_EQ((*out)->usedEngineName, c.command ? "Kein Sprachmodell aktiv" : "Direkt") << c.name;
    EXPECT_EQ((*out)->text,
              c.command ? "Der markierte Text" : FastCleaner::clean(c.raw, {}, {}, LanguagePreference::german));
    // The late answer is never used.
    rt->answer(rt->requests.size() - 1, "zu spät");
    loop.runPending();
    // A second call of the callback would overwrite the stored result, so the unchanged name shows
    // that the late answer was dropped.
    EXPECT_EQ((*out)->usedEngineName, c.command ? "Kein Sprachmodell aktiv" : "Direkt");
  }
  // Only a generation that succeeded sets this value. A time-out appears in the result's own time
  // alone.
  EXPECT_FALSE(core->lastInferenceMs());
  // A stopped generation keeps its session, whose processed instructions the next
  // dictation with the same prompt forks: the dictation prompt and the command prompt.
  EXPECT_EQ(core->prefixSessionCount(), 2u);
  // Both dictations have the same instructions, so the first creates the session and the second
  // forks it, although the first was stopped.
  EXPECT_FALSE(rt->requests[0]->forked);
  EXPECT_TRUE(rt->requests[1]->forked);

  // A generation error.
  auto out = start(request("ich komme morgen", E::mlxQwen3_1_7B));
  loop.runPending();
  // The time up to the error counts, so the fallback reports 700 ms.
  loop.advance(700ms);
  rt->answer(rt->requests.size() - 1, std::nullopt);
  loop.runPending();
  EXPECT_EQ(**out, (RefinementResult{"Ich komme morgen", 700, "Direkt", false}));
  EXPECT_FALSE(core->lastInferenceMs());
}

// Ends a generation early in two ways, then dictates again in the same mode. The instructions were
// already processed, so their session must be kept and reused.
TEST_F(LlmCoreTest, TheDictationAfterAStoppedOrFailedGenerationForksItsSession) {
  loadEngine(E::mlxQwen3_1_7B);
  struct Case {
    const char* name;
    // Each row has a mode of its own. In the same mode, the second row would fork the first one's
    // session and its opening check would fail.
    const MurvelMode& mode;
    bool timeout;  // else the runtime fails
  } cases[] = {{"time-out", casualMode(), true}, {"error", MurvelMode::builtInModes()[2], false}};
  for (const auto& c : cases) {
    auto out = start(request("ich komme am montag nein am dienstag", E::mlxQwen3_1_7B, c.mode));
    loop.runPending();
    // The premise of the row: this generation has to create the session itself.
    ASSERT_FALSE(rt->requests.back()->forked) << c.name;
    if (c.timeout) loop.advance(6000ms);
    else rt->answer(rt->requests.size() - 1, std::nullopt);
    loop.runPending();
    ASSERT_TRUE(out->has_value()) << c.name;
    EXPECT_EQ((*out)->usedEngineName, "Direkt") << c.name;

    rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Und noch mehr."); };
    EXPECT_EQ(run(request("und noch mehr", E::mlxQwen3_1_7B, c.mode)).usedEngineName, "Schnell (DE & EN)");
    EXPECT_TRUE(rt->requests.back()->forked) << c.name;
    EXPECT_TRUE(core->lastUsedKVCache()) << c.name;
    // Removed again, because the next row's first request must stay open until the test fails it.
    rt->autoAnswer = nullptr;
  }
  // Four generations but two sessions, one for each mode.
  EXPECT_EQ(rt->sessionsCreated, 2);
}

// At a dictation's start the loaded model gets the prompt up to the spoken words: the
// system prompt and the user prompt's beginning, exactly as the refinement will build them.
TEST_F(LlmCoreTest, APrefillHandsTheModelThePromptUpToTheSpokenWords) {
  loadEngine(E::mlxQwen3_1_7B);
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Eine Antwort."); };
  // Everything that is known when a dictation starts, which is all but the spoken words. The
  // application name and the dictionary are filled in so that a difference in how the two sides
  // use them would show.
  auto known = [&](std::optional<std::string> selection = std::nullopt) {
    PrefillRequest p;
    p.selectedText = std::move(selection);
    p.mode = casualMode();
    p.appName = "Kate";
    p.settings.activeEngine = E::mlxQwen3_1_7B;
    p.settings.language = LanguagePreference::german;
    p.dictionary = {DictionaryEntry{Uuid::random(), "kel maris", "Kel Maris"}};
    return p;
  };
  // userStart is the fixed beginning of the user prompt, up to the point where the spoken words
  // follow.
  struct Case {
    const char* name;
    PrefillRequest prefill;
    std::string spoken;
    std::string userStart;
  };
  std::vector<Case> cases;
  cases.push_back({"German dictation", known(), "ich komme morgen mit kel maris", "<diktat>\n"});
  auto english = known();
  english.settings.language = LanguagePreference::english;
  cases.push_back({"English dictation", english, "i will come tomorrow", "<transcript>\n"});
  // A detected language is guessed from the last dictation: English after the English one.
  auto automatic = known();
  automatic.settings.language = LanguagePreference::automatic;
  cases.push_back({"detected language", automatic, "hey can you send me the report", "<transcript>\n"});
  // A translation uses the transcript frame although the speech is German, so the frame does not
  // follow the spoken language alone.
  auto translation = known();
  translation.settings.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::english);
  cases.push_back({"translation", translation, "ich komme morgen", "<transcript>\n"});
  // In a command's prompt the instruction comes first, so the prefill can reach only up to its
  // label.
  auto command = known("Gib mir das sofort");
  command.settings.enableCommandMode = true;
  cases.push_back({"command", command, "mach das höflich", "Anweisung: "});
  // A selection of blanks is no command, just as in the refinement. If the prefill judged it
  // differently, it would prepare the wrong prompt.
  auto blank = known(" \n ");
  blank.settings.enableCommandMode = true;
  cases.push_back({"blank selection", blank, "ich komme morgen", "<diktat>\n"});

  for (const auto& c : cases) {
    core->prefill(c.prefill);
    // The loop has not run since the call, so the prefill reaches the runtime directly.
    ASSERT_FALSE(rt->prefills.empty()) << c.name;
    // Copied, because later prefills make the list grow and would invalidate a reference.
    const auto prefilled = rt->prefills.back();
    EXPECT_EQ(prefilled.userStart, c.userStart) << c.name;
    // Takes every shared field from the prefill, so the two prompts can differ only if the core
    // builds them differently.
    RefineRequest r;
    r.rawTranscript = c.spoken;
    r.selectedText = c.prefill.selectedText;
    r.mode = c.prefill.mode;
    r.appName = c.prefill.appName;
    r.settings = c.prefill.settings;
    r.dictionary = c.prefill.dictionary;
    run(r);
    const auto& refined = *rt->requests.back();
    // The instructions are part of the session key. A single differing character would leave the
    // prefilled session unused.
    EXPECT_EQ(refined.instructions, prefilled.instructions) << c.name;
    EXPECT_EQ(refined.user.rfind(c.userStart, 0), 0u) << c.name << ": " << refined.user;
    // This holds for the first row too, where no dictation has run before: the session comes from
    // the prefill.
    EXPECT_TRUE(refined.forked) << c.name;
    EXPECT_TRUE(core->lastUsedKVCache()) << c.name;
  }
  // One prefill per row, so the refinements in between have added none.
  EXPECT_EQ(rt->prefills.size(), cases.size());

  // Nothing to prefill without a loaded hub model; a prefill never loads one.
  for (E engine : {E::fastCleanOnly, E::appleIntelligence, E::mlxQwen3_4B}) {
    auto p = known();
    p.settings.activeEngine = engine;
    // None of these three engines is the loaded one, so the call must leave no trace in the
    // runtime.
    core->prefill(p);
  }
  // The harder case is a model that could be loaded from disk right away. The single load counted
  // below is the one from the test's start.
  rt->placeModel(E::mlxGemma3_1B);
  auto onDisk = known();
  onDisk.settings.activeEngine = E::mlxGemma3_1B;
  core->prefill(onDisk);
  loop.runPending();
  EXPECT_EQ(rt->prefills.size(), cases.size());
  EXPECT_EQ(rt->loads.size(), 1u);

  // Unloading the model stops a prefill in flight.
  core->prefill(known());
  EXPECT_FALSE(rt->prefills.back().stop.stop_requested());
  // The generation works on the model that is being released, so it has to be told to stop at that
  // moment.
  core->unloadCurrentMLX();
  EXPECT_TRUE(rt->prefills.back().stop.stop_requested());
}

// Fills the cache with six different keys, goes one beyond and then repeats the last one.
TEST_F(LlmCoreTest, TheSessionCacheIsEmptiedAtSix) {
  loadEngine(E::mlxGemma3_1B);
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Fertig."); };
  for (int i = 0; i < 6; ++i) {
    auto r = request("ich komme morgen", E::mlxGemma3_1B);
    // Dictionary terms become part of the instructions, so each new term gives a new key and with
    // it a new session.
    r.dictionary = {DictionaryEntry{Uuid::random(), "", "Begriff" + std::to_string(i)}};
    run(r);
    EXPECT_EQ(core->prefixSessionCount(), static_cast<std::size_t>(i + 1));
  }
  auto seventh = request("ich komme morgen", E::mlxGemma3_1B);
  seventh.dictionary = {DictionaryEntry{Uuid::random(), "", "Begriff7"}};
  run(seventh);
  // The seventh key does not push out just the oldest session. All six are dropped and the new one
  // is stored alone, so the count goes from 6 to 1.
  EXPECT_EQ(core->prefixSessionCount(), 1u);
  run(seventh);  // a reused key adds nothing
  EXPECT_TRUE(rt->requests.back()->forked);
  EXPECT_EQ(core->prefixSessionCount(), 1u);
}

// The counterpart to the decision table, where a model missing from the disk led to the clean-up.
// Here the file exists, so the refinement loads it and waits.
TEST_F(LlmCoreTest, RefinementLoadsAModelOnDiskButNeverDownloads) {
  rt->placeModel(E::mlxQwen3_4B);
  auto out = start(request("ich komme morgen", E::mlxQwen3_4B));
  loop.runPending();
  ASSERT_EQ(rt->loads.size(), 1u);
  ASSERT_TRUE(rt->loads[0].localFile);
  loop.advance(5000ms);  // the load time is not part of llmMs
  rt->finishLoad(0, true);
  loop.runPending();
  ASSERT_EQ(rt->requests.size(), 1u);
  // Only these 40 ms may appear in the result. Counted from the dictation's start it would be
  // 5040.
  loop.advance(40ms);
  rt->answer(0, "Ich komme morgen.");
  loop.runPending();
  EXPECT_EQ(**out, (RefinementResult{"Ich komme morgen.", 40, "Präzise", false}));
}

TEST_F(LlmCoreTest, RepeatedContextIsStrippedFromTheAnswer) {
  // The context is trimmed before the comparison, as row two shows. An answer that consists of
  // nothing but the context is kept, because stripping it would leave no text. Where nothing is
  // stripped, the answer comes back untouched, including its outer blanks.
  struct {
    std::string output;
    std::optional<std::string> context;
    std::string expected;
  } cases[] = {
      {"Das war gut. Und dann kam mehr.", "Das war gut.", "Und dann kam mehr."},
      {"Das war gut. Und dann kam mehr.", "  Das war gut. \n", "Und dann kam mehr."},
      {"Das war gut.", "Das war gut.", "Das war gut."},
      {" Anders. ", "Das war gut.", " Anders. "},
      {" Text ", std::nullopt, " Text "},
      {" Text ", "  ", " Text "},
  };
  for (auto& c : cases) EXPECT_EQ(LocalLLMCore::stripRepeatedContext(c.output, c.context), c.expected) << c.output;

  // The budget grows with the length of the text between a floor of 80 and a cap of 1024. A length
  // of 2133 is the last one below the cap, and 100000 gets no more than 2134.
  EXPECT_EQ(LocalLLMCore::maxNewTokens(1), 80);
  EXPECT_EQ(LocalLLMCore::maxNewTokens(100), 109);
  EXPECT_EQ(LocalLLMCore::maxNewTokens(2133), 1023);
  EXPECT_EQ(LocalLLMCore::maxNewTokens(2134), 1024);
  EXPECT_EQ(LocalLLMCore::maxNewTokens(100000), 1024);
  // The key starts with the engine's own ID and not with the repository the file is downloaded
  // from, and the full instructions follow after the bar. Two engines therefore cannot share a
  // session even with equal prompts.
  EXPECT_EQ(LocalLLMCore::sessionKey(E::mlxQwen3_1_7B, "S"), "mlx-community/Qwen3-1.7B-4bit|S");
}

}  // namespace
}  // namespace murvel::llmcore
