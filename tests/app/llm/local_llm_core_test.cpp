/*
 * Exercises LocalLLMCore against a fake runtime and a hand-driven main loop, so loading,
 * generation, time-outs and clocks move only when a test says so. The usual path is a request to
 * the core, a pass of the loop, a reply given by index through the fake's record of loads or
 * requests, and another pass that delivers the outcome. Model files are written into a temporary
 * folder as tiny files stretched to the expected size. The cases run from engine states, loading
 * and deletion through the refinement's choice between short-cut, model and fallback to the reuse
 * of prompt sessions, prefill, warm-up and the benchmark. Indexes such as loads[0] or requests[1]
 * count from the start of a test, so an extra load or generation put in early shifts the later
 * ones.
 */
#include "app/llm_core/local_llm_core.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/text/fast_cleaner.h"
#include "fakes/fake_llm_runtime.h"
#include "fakes/manual_main_loop.h"
#include "runtime/hub/hub_cache.h"

namespace murvel::llmcore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using E = LocalLLMEngineID;
using K = ModelState::Kind;
using murvel::testing::FakeLlmRuntime;
using murvel::testing::ManualMainLoop;

// Modes are picked by their position in the built-in list, so reordering that list changes what
// these tests run. The reference is handed on, which needs the list to outlive the call.
const MurvelMode& standardMode() { return MurvelMode::builtInModes()[0]; }
const MurvelMode& casualMode() { return MurvelMode::builtInModes()[1]; }

// Joins n words with single spaces and none at either end, so words(3) gives "wort wort wort". The
// watchdog test uses it to land exactly on either side of a word limit.
std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += i ? " wort" : "wort";
  return s;
}

// Gives each test its own model folder, loop, fake runtime and core, so sessions, states and
// recorded requests never carry over from one test to the next.
class LlmCoreTest : public ::testing::Test {
protected:
  // The core is built last because it needs the loop and the runtime, and the runtime needs the
  // folder's path.
  void SetUp() override {
    // Process number and test name together keep test processes that run side by side out of each
    // other's folders.
    root = fs::temp_directory_path() /
           ("murvel-llmcore-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was aborted may have left a folder of the same name, and its models would spoil
    // the states the core starts with.
    fs::remove_all(root);
    rt = std::make_shared<FakeLlmRuntime>(root);
    core = std::make_unique<LocalLLMCore>(loop, rt);
  }
  // The core goes first, so that nothing works with the model files any more when their folder is
  // removed.
  void TearDown() override {
    core.reset();
    fs::remove_all(root);
  }

  // The language is fixed to German, so results do not depend on language detection; a test that
  // needs another language or mode sets it on the returned request.
  RefineRequest request(std::string raw, E engine, const MurvelMode& mode = casualMode()) {
    RefineRequest r;
    r.rawTranscript = std::move(raw);
    r.mode = mode;
    r.settings.activeEngine = engine;
    r.settings.language = LanguagePreference::german;
    return r;
  }

  // Starts a refinement; the result is there once the loop has run.
  std::shared_ptr<std::optional<RefinementResult>> start(RefineRequest r) {
    // The optional is shared with the callback, so it stays valid however late the callback runs.
    // Empty means that no result has come yet, which the time-out tests rely on.
    auto out = std::make_shared<std::optional<RefinementResult>>();
    core->refine(std::move(r), [out](RefinementResult res) { *out = std::move(res); });
    return out;
  }
  // Fits only refinements that finish in a single pass of the loop: those that need no model, or
  // those for which autoAnswer is set. Without a result the check fails and an empty result is
  // returned, so the test reports the failure instead of reading an empty optional.
  RefinementResult run(RefineRequest r) {
    auto out = start(std::move(r));
    loop.runPending();
    EXPECT_TRUE(out->has_value());
    return out->value_or(RefinementResult{});
  }

  // Takes an engine from nothing to ready. The engine must not be loaded already: a repeated
  // request starts no load, and the last entry in loads would then belong to an earlier one. A
  // failing ASSERT here leaves only this helper, not the test that called it.
  void loadEngine(E engine) {
    rt->placeModel(engine);
    core->downloadOrLoad(engine);
    loop.runPending();
    // The newest load is the one just requested, so the helper also works after other loads in the
    // same test.
    rt->finishLoad(rt->loads.size() - 1, true);
    loop.runPending();
    ASSERT_EQ(core->loadedEngineID(), engine);
  }

  // Members are destroyed in reverse order, so the core would go before the runtime and the loop
  // it was given. Keep core last.
  fs::path root;
  ManualMainLoop loop;
  std::shared_ptr<FakeLlmRuntime> rt;
  std::unique_ptr<LocalLLMCore> core;
};

// Engine states and loading.

TEST_F(LlmCoreTest, InitialStatesComeFromTheDiskAndTheSystem) {
  // A failure state carries the text shown to the user, so equality here covers the message as
  // well as the kind.
  EXPECT_EQ(core->state(E::appleIntelligence), ModelState::failed("Apple Intelligence nicht aktiviert"));
  EXPECT_EQ(core->state(E::fastCleanOnly), ModelState::ready(0));
  // All five engines with a downloadable model start out as missing, since the test's folder is
  // still empty.
  for (E e : {E::mlxGemma3_4B, E::mlxQwen3_1_7B, E::mlxGemma3_1B, E::mlxQwen3_4B, E::mlxQwen25_3B})
    EXPECT_EQ(core->state(e), ModelState::notDownloaded());

  rt->placeModel(E::mlxQwen3_1_7B);
  rt->placeModel(E::mlxGemma3_1B, 1000);  // wrong size: not the model
  // The files were placed after the core was built, so it has to look at the disk again before the
  // states are compared.
  core->refreshDiskStates();
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::downloadedNotLoaded());
  EXPECT_EQ(core->state(E::mlxGemma3_1B), ModelState::notDownloaded());
}

// The engine chosen last must win even though the first load also succeeds. Otherwise two models
// would count as ready, or the one loaded would not be the one chosen.
TEST_F(LlmCoreTest, LoadsOfTwoEnginesThatOverlapLeaveOneReadyEngine) {
  rt->placeModel(E::mlxQwen3_1_7B);
  rt->placeModel(E::mlxGemma3_1B);
  core->downloadOrLoad(E::mlxQwen3_1_7B);
  core->downloadOrLoad(E::mlxGemma3_1B);  // chosen while the first still loads
  loop.runPending();
  ASSERT_EQ(rt->loads.size(), 2u);
  // The loads finish in the order they were requested, so the outdated one reports success while
  // the wanted one is still under way.
  rt->finishLoad(0, true);
  loop.runPending();
  rt->finishLoad(1, true);
  loop.runPending();
  EXPECT_EQ(core->loadedEngineID(), E::mlxGemma3_1B);
  EXPECT_EQ(core->state(E::mlxGemma3_1B).kind(), K::ready);
  // The engine that lost keeps its file, so it falls back to downloaded rather than to missing.
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::downloadedNotLoaded());
}

TEST_F(LlmCoreTest, ModelsAreFoundInEveryCandidateFolder) {
  // The table returns an optional; dereferencing it is fine here because this engine has a model.
  auto m = *engineModel(E::mlxQwen25_3B);
  auto dirs = core->possibleCacheDirectories(E::mlxQwen25_3B);
  // The order of the folders is the order of the search: the configured hub cache, the one in the
  // home folder, then the application's own folder, which has no "models--" naming.
  ASSERT_EQ(dirs.size(), 3u);
  EXPECT_EQ(dirs[0], rt->folders_.hubCache / "models--Qwen--Qwen2.5-3B-Instruct-GGUF");
  EXPECT_EQ(dirs[1], rt->folders_.homeHubCache / "models--Qwen--Qwen2.5-3B-Instruct-GGUF");
  EXPECT_EQ(dirs[2], rt->folders_.ownModels / "Qwen" / "Qwen2.5-3B-Instruct-GGUF");

  // A copy that another tool put into the home hub cache, under a revision of its own.
  hub::HubCache home(rt->folders_.homeHubCache);
  // Blob names of 64 characters and revisions of 40 have the lengths of a SHA-256 and a Git
  // commit, as in a real hub cache.
  const std::string blob(64, 'c');
  // Nothing has created this cache yet, and an output stream does not create missing folders.
  fs::create_directories(home.blobPath(m.repository, blob).parent_path());
  std::ofstream(home.blobPath(m.repository, blob)) << "x";
  // Stretching a one-byte file gives the exact size the core looks for without writing gigabytes;
  // the content plays no part in the check.
  fs::resize_file(home.blobPath(m.repository, blob), *m.size);
  home.linkSnapshotFile(m.repository, std::string(40, '9'), m.file, blob);
  // The first candidate holds no copy of this model, so the search moves on to the second.
  EXPECT_EQ(core->cachedModelDirectory(E::mlxQwen25_3B), dirs[1]);
  core->refreshDiskStates();
  EXPECT_EQ(core->state(E::mlxQwen25_3B), ModelState::downloadedNotLoaded());

  // A file placed by hand in the application's own folder.
  auto own = *engineModel(E::mlxGemma3_1B);
  // dirs[2] is the own folder plus owner and name, so going up twice leads back to the own folder.
  // The path made here must match own.repository, or the file below could not be opened.
  fs::create_directories(dirs[2].parent_path().parent_path() / "ggml-org" / "gemma-3-1b-it-qat-GGUF");
  fs::path file = rt->folders_.ownModels / own.repository / own.file;
  std::ofstream(file) << "x";
  fs::resize_file(file, *own.size);
  EXPECT_EQ(core->cachedModelDirectory(E::mlxGemma3_1B), rt->folders_.ownModels / own.repository);

  // The table names a GGUF file for every downloadable engine and none for the others.
  for (E e : allCases<E>()) EXPECT_EQ(engineModel(e).has_value(), isMLX(e));
}

// No model is placed, so the same call that loads a file from disk elsewhere has to download here.
TEST_F(LlmCoreTest, DownloadShowsProgressAndEndsReadyWithTheWholeTime) {
  core->downloadOrLoad(E::mlxQwen3_1_7B);
  // The state is there before the loop runs: the user sees a small share of progress at once, not
  // a bar at zero.
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::downloading(0.02));
  ASSERT_EQ(rt->loads.size(), 1u);
  // localFile tells a load from disk from a download; here it must be false, and the runtime gets
  // the repository and file to fetch.
  EXPECT_FALSE(rt->loads[0].localFile);
  EXPECT_EQ(rt->loads[0].model.repository, "unsloth/Qwen3-1.7B-GGUF");
  EXPECT_EQ(rt->loads[0].model.file, "Qwen3-1.7B-Q4_K_M.gguf");

  // The shown fraction never drops below 0.02, so 0.01 still shows 0.02. From 0.995 on the display
  // changes to loading: 0.994 is still a download, 0.995 no longer is.
  struct {
    double fraction;
    ModelState shown;
  } steps[] = {{0.0, ModelState::downloading(0.02)},
               {0.01, ModelState::downloading(0.02)},
               {0.5, ModelState::downloading(0.5)},
               {0.994, ModelState::downloading(0.994)},
               {0.995, ModelState::loading()},
               {1.0, ModelState::loading()}};
  for (auto& s : steps) {
    rt->loads[0].progress(s.fraction);
    // A report reaches the state only through the main loop, so the loop must run before the state
    // is compared.
    loop.runPending();
    EXPECT_EQ(core->state(E::mlxQwen3_1_7B), s.shown) << s.fraction;
  }
  // The clock has stood still since the download began, so these 2345 ms are the whole time that
  // ready reports, download included.
  loop.advance(2345ms);
  rt->finishLoad(0, true);
  loop.runPending();
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::ready(2345));
  EXPECT_EQ(core->loadedEngineID(), E::mlxQwen3_1_7B);

  // A progress report that arrives after the end changes nothing.
  rt->loads[0].progress(0.3);
  loop.runPending();
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::ready(2345));
}

TEST_F(LlmCoreTest, LoadingRulesOneModelAtATime) {
  loadEngine(E::mlxGemma3_1B);
  int changes = 0;
  // Set only after the first load, so the counter sees nothing but the effect of asking for the
  // same engine again.
  core->onChange = [&](LocalLLMCore::Property) { ++changes; };
  // The loaded engine again: nothing at all.
  core->downloadOrLoad(E::mlxGemma3_1B);
  loop.runPending();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(rt->loads.size(), 1u);

  // Warm a session up, then load another engine: the first is unloaded before its load.
  core->prewarmStandardPrompt(E::mlxGemma3_1B, {});
  // The warm-up prompt is the first generation in this test, hence index 0. Its answer must come
  // through the loop before the session is counted.
  rt->answer(0, "x");
  loop.runPending();
  EXPECT_EQ(core->prefixSessionCount(), 1u);
  rt->placeModel(E::mlxQwen3_4B);
  core->downloadOrLoad(E::mlxQwen3_4B);
  // Checked without running the loop: the old engine is unloaded within the call itself, before
  // the new load can finish.
  EXPECT_EQ(core->state(E::mlxGemma3_1B), ModelState::downloadedNotLoaded());
  EXPECT_EQ(core->state(E::mlxQwen3_4B), ModelState::loading());  // on disk: no download
  EXPECT_FALSE(core->loadedEngineID());
  // Sessions belong to the loaded model, so they have to go with it; a fork of one would otherwise
  // hand the next model foreign state.
  EXPECT_EQ(core->prefixSessionCount(), 0u);
  ASSERT_TRUE(rt->loads[1].localFile);

  // A failed load shows its text and leaves nothing loaded.
  rt->finishLoad(1, false, "Nicht gefunden: das Modell (HTTP 404)");
  loop.runPending();
  // The runtime's message is shown unchanged.
  EXPECT_EQ(core->state(E::mlxQwen3_4B), ModelState::failed("Nicht gefunden: das Modell (HTTP 404)"));
  EXPECT_FALSE(core->loadedEngineID());

  // Engines without a model only refresh.
  core->downloadOrLoad(E::fastCleanOnly);
  // The count stays at two, so this call started no load. It did read the disk again, which is why
  // the failed engine below is back to downloaded: its file was there all along.
  EXPECT_EQ(rt->loads.size(), 2u);
  EXPECT_EQ(core->state(E::mlxQwen3_4B), ModelState::downloadedNotLoaded());
}

// A second load for the same engine would hold the model twice and delay the text, so the
// refinement joins the one already running.
TEST_F(LlmCoreTest, ARefinementDuringTheWarmUpsLoadWaitsForIt) {
  rt->placeModel(E::mlxQwen3_1_7B);
  core->warmUpIfCached(E::mlxQwen3_1_7B, {});
  loop.runPending();
  auto out = start(request("ich komme am montag nein am dienstag", E::mlxQwen3_1_7B));
  loop.runPending();
  ASSERT_EQ(rt->loads.size(), 1u);  // one load for both
  // Set before the load ends, because the warm-up prompt and the refinement can both start as soon
  // as the model is ready.
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Ich komme am Dienstag."); };
  rt->finishLoad(0, true);
  loop.runPending();
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ((*out)->usedEngineName, "Schnell (DE & EN)");
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B).kind(), K::ready);
}

// The hub cache is shared with other programs, so a deletion may take the model's link and its
// blob but not the folders and files around them.
TEST_F(LlmCoreTest, DeletingRemovesOnlyTheModelsOwnFiles) {
  loadEngine(E::mlxQwen3_1_7B);
  auto m = *engineModel(E::mlxQwen3_1_7B);
  hub::HubCache cache(rt->folders_.hubCache);
  fs::path repo = cache.repositoryFolder(m.repository);
  // A foreign file in the very snapshot that holds the model link; removing the whole snapshot
  // folder would take it along.
  std::ofstream(repo / "snapshots" / std::string(40, '1') / "README.md") << "from another tool";

  core->deleteCachedModel(E::mlxQwen3_1_7B);
  EXPECT_FALSE(core->loadedEngineID());
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::notDownloaded());
  // The link and the blob must both go: a blob left behind would still fill the disk, and a link
  // left behind would point at nothing.
  EXPECT_FALSE(fs::exists(repo / "snapshots" / std::string(40, '1') / m.file));
  EXPECT_TRUE(fs::is_empty(repo / "blobs"));
  EXPECT_TRUE(fs::exists(repo / "snapshots" / std::string(40, '1') / "README.md"));
  EXPECT_TRUE(fs::exists(repo / "refs" / "main"));

  core->deleteCachedModel(E::fastCleanOnly);  // nothing happens
  EXPECT_EQ(core->state(E::fastCleanOnly), ModelState::ready(0));
}

// Another tool's snapshot of the same model stays: only what this application
// downloaded is removed, and the engine may stay downloaded through the other copy.
TEST_F(LlmCoreTest, DeletingLeavesOtherToolsSnapshotsOfTheModel) {
  rt->placeModel(E::mlxQwen3_1_7B);  // this application's download, snapshot 111...
  auto m = *engineModel(E::mlxQwen3_1_7B);
  hub::HubCache cache(rt->folders_.hubCache);
  const std::string ours(40, '1'), theirs(40, '2'), theirBlob(64, 'f');
  // The blobs folder exists already, since placeModel made it for the first copy.
  std::ofstream(cache.blobPath(m.repository, theirBlob)) << "x";
  // The foreign copy has the full size too, so it counts as a usable model and not as a broken
  // file.
  fs::resize_file(cache.blobPath(m.repository, theirBlob), *m.size);
  cache.linkSnapshotFile(m.repository, theirs, m.file, theirBlob);
  core->refreshDiskStates();

  core->deleteCachedModel(E::mlxQwen3_1_7B);
  EXPECT_FALSE(fs::exists(cache.snapshotFolder(m.repository, ours) / m.file));
  EXPECT_TRUE(fs::exists(cache.snapshotFolder(m.repository, theirs) / m.file));
  EXPECT_TRUE(fs::exists(cache.blobPath(m.repository, theirBlob)));
  // The state follows from what is still on disk, not from the fact that a deletion was asked for.
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::downloadedNotLoaded());

  // Deleting again leaves the other tool's copy too: nothing of ours is left.
  core->deleteCachedModel(E::mlxQwen3_1_7B);
  EXPECT_TRUE(fs::exists(cache.snapshotFolder(m.repository, theirs) / m.file));
}

// The limit is passed on to the runtime when the core is built and again whenever it changes, so
// the fake's value is compared after each step.
TEST_F(LlmCoreTest, ThreadsStayWithinTheCoresLeftFree) {
  int max = LocalLLMCore::maximumThreads();
  EXPECT_EQ(rt->threads_, max);
  // With 8 cores at most 6 threads are allowed. The cast comes before the subtraction because the
  // count is unsigned and may be 0 when unknown; as an int that gives -2, and max turns it into 1.
  EXPECT_LE(max, std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 2));
  core->setThreadLimit(1000);
  EXPECT_EQ(rt->threads_, max);
  core->setThreadLimit(1);
  EXPECT_EQ(rt->threads_, 1);
  // Zero stands for no limit of the user's own and restores the maximum; it does not mean zero
  // threads.
  core->setThreadLimit(0);
  EXPECT_EQ(rt->threads_, max);
}

// The refinement decision table.

TEST_F(LlmCoreTest, ShortcutsAnswerWithoutAModel) {
  // The last field switches a snippet on; the second one is off and must never match.
  VoiceSnippet sig{Uuid::random(), "meine signatur", "Beste Grüße\nJara", true};
  VoiceSnippet off{Uuid::random(), "alte signatur", "Tschüss", false};
  // Several cases below rest on the cleaner's verdict on this sentence. If its rules change, the
  // test stops here with a clear cause instead of failing case by case.
  ASSERT_TRUE(FastCleaner::isAlreadyCleanStandardDictation("Ich komme morgen gegen Mittag vorbei.",
                                                           FastCleaner::DetectedLanguage::german));

  // The expected result reads text, milliseconds, engine name and whether it was a command.
  // Equality covers all four, so a correct text under the wrong name still fails.
  struct Case {
    const char* name;
    RefineRequest r;
    RefinementResult expected;
  };
  std::vector<Case> cases;
  // Request and result are taken by value, so a request can be varied further without changing a
  // case already stored.
  auto add = [&](const char* name, RefineRequest r, RefinementResult e) { cases.push_back({name, std::move(r), e}); };

  add("empty", request("   ", E::mlxGemma3_4B), {"", 0, "Kein Text", false});
  // The check for spoken text comes before the one for a selection: with nothing said there is no
  // instruction, and the selection is not returned.
  auto emptyCommand = request("  ", E::mlxGemma3_4B);
  emptyCommand.selectedText = "Markierter Text";
  add("empty, selection", emptyCommand, {"", 0, "Kein Text", false});
  auto snippet = request("Meine Signatur.", E::mlxGemma3_4B);
  // The trigger matches despite capitals and the final full stop. The snippet that is switched off
  // stands first, so it must be passed over and not end the search.
  snippet.snippets = {off, sig};
  add("snippet", snippet, {"Beste Grüße\nJara", 0, "Snippet · Sofort", false});
  // A composed and a decomposed umlaut are the same trigger, on either side.
  VoiceSnippet greeting{Uuid::random(), "Grüße an alle", "Viele Grüße an das ganze Team", true};
  // Here the umlaut is a plain u followed by a combining mark. It looks the same as the single
  // character but differs byte for byte, so a plain comparison would miss the trigger.
  auto decomposedSpoken = request("Gru\u0308ße an alle.", E::mlxGemma3_4B);
  decomposedSpoken.snippets = {greeting};
  add("snippet, decomposed umlaut spoken", decomposedSpoken,
      {"Viele Grüße an das ganze Team", 0, "Snippet · Sofort", false});
  VoiceSnippet decomposedGreeting{Uuid::random(), "Gru\u0308ße an alle", "Viele Grüße an das ganze Team", true};
  auto decomposedTrigger = request("Grüße an alle", E::mlxGemma3_4B);
  decomposedTrigger.snippets = {decomposedGreeting};
  add("snippet, decomposed umlaut in the trigger", decomposedTrigger,
      {"Viele Grüße an das ganze Team", 0, "Snippet · Sofort", false});
  // Needs the standard mode; the sentence is already clean and goes out unchanged without asking a
  // model.
  add("already clean", request("Ich komme morgen gegen Mittag vorbei.", E::mlxGemma3_4B, standardMode()),
      {"Ich komme morgen gegen Mittag vorbei.", 1, "Sofort-Glättung", false});
  auto sameAuto = request("Ich komme morgen gegen Mittag vorbei.", E::mlxGemma3_4B, standardMode());
  // Translating into an automatic language names no target, so the case must end like the one
  // without translation.
  sameAuto.settings.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::automatic);
  add("translate auto counts as same", sameAuto, {"Ich komme morgen gegen Mittag vorbei.", 1, "Sofort-Glättung", false});
  add("clean-up only", request("ich komme morgen", E::fastCleanOnly), {"Ich komme morgen", 1, "Direkt", false});
  // The chosen engine's model is not on disk. The dictation gets the plain clean-up at once
  // instead of waiting for a download.
  add("hub engine not on disk", request("ich komme morgen", E::mlxQwen3_4B), {"Ich komme morgen", 1, "Direkt", false});
  add("system model, dictation", request("ich komme morgen", E::appleIntelligence),
      {"Ich komme morgen", 1, "Direkt", false});
  // A command cannot be carried out without a model, so the selected text comes back untouched.
  // Returning the spoken instruction would overwrite the user's selection with it.
  auto command = request("mach das höflich", E::appleIntelligence);
  command.selectedText = "gib mir das";
  add("system model, command", command, {"gib mir das", 1, "Kein Sprachmodell aktiv", true});
  auto hubCommand = request("mach das höflich", E::mlxQwen3_4B);
  hubCommand.selectedText = "gib mir das";
  add("hub command without model", hubCommand, {"gib mir das", 1, "Kein Sprachmodell aktiv", true});
  auto cleanOnlyTranslation = request("ich komme morgen", E::fastCleanOnly);
  cleanOnlyTranslation.settings.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::english);
  add("clean-up only, translation", cleanOnlyTranslation, {"Ich komme morgen", 1, "Direkt", false});
  // A command takes at least two words; a single word is treated as dictation even with text
  // selected.
  auto oneWord = request("höflich", E::appleIntelligence);
  oneWord.selectedText = "gib mir das";
  add("one word is no command", oneWord, {"Höflich", 1, "Direkt", false});
  auto blank = request("mach das höflich", E::appleIntelligence);
  blank.selectedText = " \n\t ";
  add("blank selection is no command", blank, {"Mach das höflich", 1, "Direkt", false});
  // These words are an active snippet's trigger, but with a selection they count as an
  // instruction, so the result is the selection and not the snippet's text.
  auto commandNoSnippets = request("meine signatur", E::appleIntelligence);
  commandNoSnippets.snippets = {sig};
  commandNoSnippets.selectedText = "Text";
  add("commands never expand snippets", commandNoSnippets, {"Text", 1, "Kein Sprachmodell aktiv", true});
  auto disabled = request("alte signatur", E::fastCleanOnly);
  disabled.snippets = {off};
  add("disabled snippet", disabled, {"Alte signatur", 1, "Direkt", false});

  // All cases share one core in the order given, so none of them may leave anything behind that
  // changes a later one.
  for (auto& c : cases) EXPECT_EQ(run(c.r), c.expected) << c.name;
  EXPECT_TRUE(rt->loads.empty());     // refinement never downloads
  EXPECT_TRUE(rt->requests.empty());  // and no model ran
  EXPECT_FALSE(core->lastInferenceMs());
}

TEST_F(LlmCoreTest, HubModelAnswersArePostProcessedAndTimed) {
  loadEngine(E::mlxQwen3_1_7B);
  auto r = request("ich komme am montag nein am dienstag", E::mlxQwen3_1_7B);
  auto out = start(r);
  loop.runPending();
  ASSERT_EQ(rt->requests.size(), 1u);
  // Requests are held through pointers, so this reference stays good when later generations are
  // recorded.
  auto& req = *rt->requests[0];
  EXPECT_FALSE(req.forked);
  // This model's template has a switch for thinking, and it must be set to off explicitly; an
  // unset option would leave the choice to the template.
  EXPECT_EQ(req.options.enableThinking, std::optional<bool>(false));
  // A short text gets the lower bound of 80 tokens. The sampling values below ask for the
  // likeliest token each time, so equal input gives equal output.
  EXPECT_EQ(req.params.maxNewTokens, 80);
  EXPECT_EQ(req.params.temperature, 0.0f);
  EXPECT_EQ(req.params.topK, 0);
  EXPECT_EQ(req.params.topP, 1.0f);
  // The prompt is built from the cleaned transcript, hence the capital at the start, and not from
  // the raw words.
  auto prompt = PromptBuilder::dictationPrompt("Ich komme am montag nein am dienstag", casualMode(),
                                               FastCleaner::DetectedLanguage::german, std::nullopt, {}, std::nullopt);
  EXPECT_EQ(req.instructions, prompt.system);
  EXPECT_EQ(req.user, prompt.user);

  // Only the time between request and answer passes on this clock, so it must appear unchanged in
  // the result and in lastInferenceMs.
  loop.advance(1234ms);
  rt->answer(0, "Ich komme am Dienstag.");
  loop.runPending();
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ(**out, (RefinementResult{"Ich komme am Dienstag.", 1234, "Schnell (DE & EN)", false}));
  EXPECT_EQ(core->lastInferenceMs(), 1234);
  EXPECT_FALSE(core->lastUsedKVCache());
  EXPECT_EQ(core->prefixSessionCount(), 1u);
  // A timer left running could fire later and stop a generation that has long been answered.
  EXPECT_EQ(loop.activeTimers(), 0u);  // the watchdog is gone

  // The same mode again forks the stored session.
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Noch ein Satz, der glatt werden soll."); };
  auto again = run(request("noch ein satz der glatt werden soll", E::mlxQwen3_1_7B));
  // Mode, language and engine are the same, so the system prompt is too, and the model need not
  // process it again. The stored session is forked, not used up: the count stays at one.
  EXPECT_TRUE(rt->requests.back()->forked);
  EXPECT_TRUE(core->lastUsedKVCache());
  EXPECT_EQ(again.text, "Noch ein Satz, der glatt werden soll.");
  EXPECT_EQ(core->prefixSessionCount(), 1u);

  // An application name never changes a dictation prompt.
  auto named = request("noch ein satz der glatt werden soll", E::mlxQwen3_1_7B);
  named.appName = "Slack";
  run(named);
  // requests[1] is the same sentence without an application name, so the two system prompts must
  // match exactly. If the name entered the prompt, each application would need a session of its
  // own.
  EXPECT_EQ(rt->requests.back()->instructions, rt->requests[1]->instructions);
}

TEST_F(LlmCoreTest, AnAnswerThatArrivesAfterTheServiceIsGoneIsNotPosted) {
  // The runtime's thread may finish after the service and its loop are gone.
  struct CountingLoop : ManualMainLoop {
    int posts = 0;
    // Counts every post and passes it on, so the loop works as before while the test sees whether
    // anything was handed to it.
    void post(std::function<void()> task) override {
      ++posts;
      ManualMainLoop::post(std::move(task));
    }
  } counting;
  // A second core on the counting loop; the loop is declared first and so outlives it. The
  // fixture's own core stays idle.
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
  // The service goes while its generation is still open, which is the moment under test.
  own.reset();
  counting.runPending();
  // Taken after the loop has been drained, so posts made while the service shut down are not
  // mistaken for the late answer.
  const int before = counting.posts;
  rt->answer(0, "zu spät");
  // It is not enough that the callback stays silent: the answer must not touch the loop at all,
  // since the loop may be gone by then as well.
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
  // This tests that the option is unset. An optional that holds false would count as true here and
  // fail, and that is the difference from the Qwen models.
  EXPECT_FALSE(rt->requests.back()->options.enableThinking);
  // The token limit follows the text to be rewritten, not the short instruction, which alone would
  // give only 80.
  EXPECT_EQ(rt->requests.back()->params.maxNewTokens, 109);  // from the selection's 100 characters
  // The filler word stays: in a command's answer it may be intended, and clean-up rules for
  // dictation do not apply to it.
  EXPECT_EQ(c, (RefinementResult{"ähm so ist es besser", 0, "Optimal (Empfohlen)", true}));

  auto translation = request("ich komme morgen", E::mlxGemma3_4B);
  translation.settings.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::english);
  EXPECT_EQ(run(translation).text, "ähm so ist es besser");

  auto plain = run(request("ich komme morgen", E::mlxGemma3_4B));
  // A dictation's answer is cleaned once more, which drops the filler and puts a capital at the
  // start. Searching instead of comparing leaves room for other changes by the cleaner.
  EXPECT_NE(plain.text.find("So ist es besser"), std::string::npos) << plain.text;  // filler gone again
}

TEST_F(LlmCoreTest, FailuresAndTheWatchdogGiveTheFallback) {
  loadEngine(E::mlxQwen3_1_7B);
  // The time allowed depends on the kind and length of the request: 6 s below 80 words, 10 s from
  // 80 on, 12 s for a command.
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
    std::size_t before = rt->requests.size();
    auto out = start(r);
    loop.runPending();
    ASSERT_EQ(rt->requests.size(), before + 1) << c.name;
    // One millisecond before the limit nothing may have happened, neither a result nor a stop
    // request; the next millisecond must bring both.
    loop.advance(c.limit - 1ms);
    EXPECT_FALSE(out->has_value()) << c.name;
    EXPECT_FALSE(rt->requests.back()->stop.stop_requested());
    loop.advance(1ms);
    ASSERT_TRUE(out->has_value()) << c.name;
    // The generation is told to stop as well, since otherwise it would go on computing for a
    // result nobody waits for.
    EXPECT_TRUE(rt->requests.back()->stop.stop_requested()) << c.name;
    EXPECT_EQ((*out)->llmMs, c.limit.count()) << c.name;
    EXPECT_EQ((*out)->usedEngineName, c.command ? "Kein Sprachmodell aktiv" : "Direkt") << c.name;
    // A dictation falls back to the plain clean-up so the words are not lost; a command falls back
    // to the untouched selection.
    EXPECT_EQ((*out)->text, c.command ? "Der markierte Text" : FastCleaner::clean(c.raw, {}, {}, LanguagePreference::german));
    // The late answer is never used.
    rt->answer(rt->requests.size() - 1, "zu spät");
    loop.runPending();
    EXPECT_EQ((*out)->usedEngineName, c.command ? "Kein Sprachmodell aktiv" : "Direkt");
  }
  // Time-outs are not measurements of the model, so they must not show up as its last inference
  // time.
  EXPECT_FALSE(core->lastInferenceMs());
  // A stopped generation keeps its session, whose processed instructions the next
  // dictation with the same prompt forks: the dictation prompt and the command prompt.
  EXPECT_EQ(core->prefixSessionCount(), 2u);
  // Both long dictations share one prompt, so the second forks the session of the first although
  // that one was stopped. The command has a prompt of its own.
  EXPECT_FALSE(rt->requests[0]->forked);
  EXPECT_TRUE(rt->requests[1]->forked);

  // A generation error.
  auto out = start(request("ich komme morgen", E::mlxQwen3_1_7B));
  loop.runPending();
  loop.advance(700ms);
  // No text stands for a failed generation. The fallback comes at once, with the 700 ms spent so
  // far and not the full time limit.
  rt->answer(rt->requests.size() - 1, std::nullopt);
  loop.runPending();
  EXPECT_EQ(**out, (RefinementResult{"Ich komme morgen", 700, "Direkt", false}));
  EXPECT_FALSE(core->lastInferenceMs());
}

TEST_F(LlmCoreTest, TheDictationAfterAStoppedOrFailedGenerationForksItsSession) {
  loadEngine(E::mlxQwen3_1_7B);
  // Each case uses a different mode, so its first dictation has a new prompt and cannot fork a
  // session left by the case before.
  struct Case {
    const char* name;
    const MurvelMode& mode;
    bool timeout;  // else the runtime fails
  } cases[] = {{"time-out", casualMode(), true}, {"error", MurvelMode::builtInModes()[2], false}};
  for (const auto& c : cases) {
    auto out = start(request("ich komme am montag nein am dienstag", E::mlxQwen3_1_7B, c.mode));
    loop.runPending();
    ASSERT_FALSE(rt->requests.back()->forked) << c.name;
    // The two ways a generation can end without text: the watchdog's limit for a short dictation,
    // or an error from the runtime.
    if (c.timeout) loop.advance(6000ms);
    else rt->answer(rt->requests.size() - 1, std::nullopt);
    loop.runPending();
    ASSERT_TRUE(out->has_value()) << c.name;
    EXPECT_EQ((*out)->usedEngineName, "Direkt") << c.name;

    rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Und noch mehr."); };
    EXPECT_EQ(run(request("und noch mehr", E::mlxQwen3_1_7B, c.mode)).usedEngineName, "Schnell (DE & EN)");
    EXPECT_TRUE(rt->requests.back()->forked) << c.name;
    EXPECT_TRUE(core->lastUsedKVCache()) << c.name;
    // Cleared so that the next case's first generation stays open until the test ends it.
    rt->autoAnswer = nullptr;
  }
  // One new session for each mode; the dictations that followed were forks and created none.
  EXPECT_EQ(rt->sessionsCreated, 2);
}

// At a dictation's start the loaded model gets the prompt up to the spoken words: the
// system prompt and the user prompt's beginning, exactly as the refinement will build them.
TEST_F(LlmCoreTest, APrefillHandsTheModelThePromptUpToTheSpokenWords) {
  loadEngine(E::mlxQwen3_1_7B);
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Eine Antwort."); };
  // Builds a request as it is known when recording starts: everything but the spoken words. Each
  // case changes only what it is about.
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
  // userStart is the part of the user prompt that comes before the spoken words and so can be
  // processed in advance.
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
  // This case has to follow the English one, whose dictation supplies the guess. In another place
  // in the list it would expect the wrong opening.
  automatic.settings.language = LanguagePreference::automatic;
  cases.push_back({"detected language", automatic, "hey can you send me the report", "<transcript>\n"});
  auto translation = known();
  translation.settings.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::english);
  cases.push_back({"translation", translation, "ich komme morgen", "<transcript>\n"});
  auto command = known("Gib mir das sofort");
  command.settings.enableCommandMode = true;
  cases.push_back({"command", command, "mach das höflich", "Anweisung: "});
  // Whitespace alone is no selection, so the prefill must choose the dictation prompt; preparing a
  // command here would be wasted work.
  auto blank = known(" \n ");
  blank.settings.enableCommandMode = true;
  cases.push_back({"blank selection", blank, "ich komme morgen", "<diktat>\n"});

  for (const auto& c : cases) {
    core->prefill(c.prefill);
    ASSERT_FALSE(rt->prefills.empty()) << c.name;
    const auto prefilled = rt->prefills.back();
    EXPECT_EQ(prefilled.userStart, c.userStart) << c.name;
    // Takes over every field of the prefill and adds only the words, as a real dictation would.
    // Any difference in a field could change the prompt and lose the prepared session.
    RefineRequest r;
    r.rawTranscript = c.spoken;
    r.selectedText = c.prefill.selectedText;
    r.mode = c.prefill.mode;
    r.appName = c.prefill.appName;
    r.settings = c.prefill.settings;
    r.dictionary = c.prefill.dictionary;
    run(r);
    const auto& refined = *rt->requests.back();
    // The instructions must be identical to the last character, because a session is found by
    // them; a near match would process the prompt from the start.
    EXPECT_EQ(refined.instructions, prefilled.instructions) << c.name;
    // rfind with position 0 looks only at the beginning, so a result of 0 means that the user
    // prompt starts with the prefilled text.
    EXPECT_EQ(refined.user.rfind(c.userStart, 0), 0u) << c.name << ": " << refined.user;
    EXPECT_TRUE(refined.forked) << c.name;
    EXPECT_TRUE(core->lastUsedKVCache()) << c.name;
  }
  // Exactly one prefill per case: the refinements themselves add none.
  EXPECT_EQ(rt->prefills.size(), cases.size());

  // Nothing to prefill without a loaded hub model; a prefill never loads one.
  for (E engine : {E::fastCleanOnly, E::appleIntelligence, E::mlxQwen3_4B}) {
    auto p = known();
    p.settings.activeEngine = engine;
    core->prefill(p);
  }
  // A model on disk is no exception. Prefill is a head start and must not swap the loaded model
  // for another.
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
  // A prefill works on the loaded model, so it has to be told to stop before that model is given
  // up.
  core->unloadCurrentMLX();
  EXPECT_TRUE(rt->prefills.back().stop.stop_requested());
}

// At the limit the whole cache is dropped rather than the oldest entry, so six sessions become one
// and not six again.
TEST_F(LlmCoreTest, TheSessionCacheIsEmptiedAtSix) {
  loadEngine(E::mlxGemma3_1B);
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Fertig."); };
  for (int i = 0; i < 6; ++i) {
    auto r = request("ich komme morgen", E::mlxGemma3_1B);
    // A dictionary term of its own gives each round a different system prompt and with it a new
    // session.
    r.dictionary = {DictionaryEntry{Uuid::random(), "", "Begriff" + std::to_string(i)}};
    run(r);
    EXPECT_EQ(core->prefixSessionCount(), static_cast<std::size_t>(i + 1));
  }
  auto seventh = request("ich komme morgen", E::mlxGemma3_1B);
  seventh.dictionary = {DictionaryEntry{Uuid::random(), "", "Begriff7"}};
  run(seventh);
  // The seventh prompt finds six sessions, empties the cache and is then stored as the only one.
  EXPECT_EQ(core->prefixSessionCount(), 1u);
  run(seventh);  // a reused key adds nothing
  EXPECT_TRUE(rt->requests.back()->forked);
  EXPECT_EQ(core->prefixSessionCount(), 1u);
}

TEST_F(LlmCoreTest, RefinementLoadsAModelOnDiskButNeverDownloads) {
  rt->placeModel(E::mlxQwen3_4B);
  auto out = start(request("ich komme morgen", E::mlxQwen3_4B));
  loop.runPending();
  ASSERT_EQ(rt->loads.size(), 1u);
  ASSERT_TRUE(rt->loads[0].localFile);
  // Time spent loading says nothing about the speed of the answer, so the expected 40 ms cover
  // only the generation that starts afterwards.
  loop.advance(5000ms);  // the load time is not part of llmMs
  rt->finishLoad(0, true);
  loop.runPending();
  ASSERT_EQ(rt->requests.size(), 1u);
  loop.advance(40ms);
  rt->answer(0, "Ich komme morgen.");
  loop.runPending();
  EXPECT_EQ(**out, (RefinementResult{"Ich komme morgen.", 40, "Präzise", false}));
}

// The context is trimmed before it is compared, and it is removed only from the front of an
// answer. An answer that is nothing but the context stays whole, since stripping it would leave no
// text; where nothing matches, even outer spaces are kept.
TEST_F(LlmCoreTest, RepeatedContextIsStrippedFromTheAnswer) {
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

  // The limit grows with the number of characters between a floor of 80 and a cap of 1024; 2133
  // and 2134 are the last length below the cap and the first to reach it.
  EXPECT_EQ(LocalLLMCore::maxNewTokens(1), 80);
  EXPECT_EQ(LocalLLMCore::maxNewTokens(100), 109);
  EXPECT_EQ(LocalLLMCore::maxNewTokens(2133), 1023);
  EXPECT_EQ(LocalLLMCore::maxNewTokens(2134), 1024);
  EXPECT_EQ(LocalLLMCore::maxNewTokens(100000), 1024);
  // The key joins an engine's identifier and the system prompt. That identifier is not the
  // repository the model is downloaded from, so the two must not be swapped.
  EXPECT_EQ(LocalLLMCore::sessionKey(E::mlxQwen3_1_7B, "S"), "mlx-community/Qwen3-1.7B-4bit|S");
}

// Warm-up and benchmark.

TEST_F(LlmCoreTest, WarmUpLoadsOnlyModelsOnDiskAndPreparesTheStandardPrompt) {
  // Without the file a warm-up does nothing: it runs unasked, so it must not begin a large
  // download.
  core->warmUpIfCached(E::mlxQwen3_1_7B, {});
  loop.runPending();
  EXPECT_TRUE(rt->loads.empty());
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::notDownloaded());

  rt->placeModel(E::mlxQwen3_1_7B);
  bool done = false;
  core->warmUpIfCached(E::mlxQwen3_1_7B, {}, [&] { done = true; });
  loop.runPending();
  ASSERT_EQ(rt->loads.size(), 1u);
  rt->finishLoad(0, true);
  loop.runPending();
  ASSERT_EQ(rt->requests.size(), 1u);
  // The smallest useful dictation, with an answer of one token: the aim is to have the system
  // prompt processed, not to get a text.
  EXPECT_EQ(rt->requests[0]->user, "<diktat>\nOk\n</diktat>");
  EXPECT_EQ(rt->requests[0]->params.maxNewTokens, 1);
  EXPECT_EQ(rt->requests[0]->options.enableThinking, std::optional<bool>(false));
  rt->answer(0, std::nullopt);  // even a failed answer leaves its session
  loop.runPending();
  // The callback comes even when the generation fails, so a caller waiting for the warm-up is not
  // left hanging.
  EXPECT_TRUE(done);
  EXPECT_EQ(core->prefixSessionCount(), 1u);

  core->warmUpIfCached(E::mlxQwen3_1_7B, {});
  loop.runPending();
  EXPECT_EQ(rt->sessionsCreated, 1);  // a second warm-up creates nothing

  // A German dictation in the standard mode forks the warmed-up session.
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Ok."); };
  // The warm-up is of use only if a real dictation then builds the same system prompt; a change on
  // one side alone shows up here as a missing fork.
  auto r = request("also ähm ich komme am montag nein warte am dienstag", E::mlxQwen3_1_7B, standardMode());
  r.settings.language = LanguagePreference::german;
  run(r);
  EXPECT_TRUE(rt->requests.back()->forked);
  EXPECT_TRUE(core->lastUsedKVCache());

  core->warmUpIfCached(E::fastCleanOnly, {});
  loop.runPending();
  EXPECT_EQ(rt->loads.size(), 1u);
}

TEST_F(LlmCoreTest, TheLiveBenchmarkRunsFiveSamplesOnce) {
  MurvelSettings s;
  s.activeEngine = E::fastCleanOnly;
  s.language = LanguagePreference::automatic;
  int finished = 0;
  // With clean-up only no model is needed, so one pass of the loop takes all five samples to their
  // end.
  core->runLiveBenchmark(s, {}, [&] { ++finished; });
  EXPECT_TRUE(core->isBenchmarking());
  core->runLiveBenchmark(s, {}, [&] { ++finished; });  // ignored while running
  loop.runPending();
  EXPECT_FALSE(core->isBenchmarking());
  // Both callbacks were called, that of the ignored second run included, so a caller can rely on
  // it; the results still hold five samples, not ten.
  EXPECT_EQ(finished, 2);
  const auto& results = core->benchmarkResults();
  ASSERT_EQ(results.size(), 5u);
  const char* labels[] = {"DE · Echtes Diktat", "DE · Selbstkorrektur", "DE · Höfliche Mail", "EN · Clean & Fix",
                          "Befehl · Umschreiben"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(results[i].label, labels[i]);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(results[i].ms, 1);
    EXPECT_TRUE(results[i].engineName == "Direkt" || results[i].engineName == "Sofort-Glättung")
        << results[i].engineName;
  }
  // The fifth sample is a command, and without a model its output is the selected text unchanged.
  EXPECT_EQ(results[4].engineName, "Kein Sprachmodell aktiv");
  EXPECT_EQ(results[4].output, "Hey schick mir mal die Rechnung rüber ich brauch die heute noch");
  // A command's input is shown as the instruction in German quotation marks, an arrow and the
  // selection in brackets.
  EXPECT_EQ(results[4].input,
            "\u201EFormuliere das höflich und professionell für eine Kunden-Mail um\u201C \u2192 [Hey schick mir mal "
            "die Rechnung rüber ich brauch die heute noch]");
  EXPECT_NE(results[0].id, results[1].id);

  // With command mode off, the fifth sample is a plain dictation; its input keeps the form.
  s.enableCommandMode = false;
  core->runLiveBenchmark(s, {});
  loop.runPending();
  EXPECT_EQ(core->benchmarkResults()[4].engineName, "Direkt");
  EXPECT_EQ(core->benchmarkResults()[4].input.rfind("\u201E", 0), 0u);
}

TEST_F(LlmCoreTest, BenchmarkSamplesRecordTheReuseOfTheirGeneration) {
  loadEngine(E::mlxGemma3_4B);
  // Chooses the answer by the prompt's content, so the command sample gets a text of its own that
  // can be told from the dictations.
  rt->autoAnswer = [](const FakeLlmRuntime::Request& r) {
    return std::optional<std::string>(r.user.find("Rechnung") != std::string::npos ? "Bitte senden Sie mir die Rechnung."
                                                                                   : "Das ist der Text.");
  };
  MurvelSettings s;
  s.activeEngine = E::mlxGemma3_4B;
  core->runLiveBenchmark(s, {});
  loop.runPending();
  const auto& results = core->benchmarkResults();
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[4].engineName, "Optimal (Empfohlen)");
  EXPECT_EQ(results[4].output, "Bitte senden Sie mir die Rechnung.");
  // Samples 1 and 2 share the standard German prompt: the second one forks.
  EXPECT_EQ(results[0].engineName, "Optimal (Empfohlen)");
  EXPECT_EQ(results[1].engineName, "Optimal (Empfohlen)");
  // Each result keeps the value of its own generation. Reading the core's latest value after the
  // run would give all five samples the same one.
  EXPECT_FALSE(results[0].kvCacheHit);
  EXPECT_TRUE(results[1].kvCacheHit);
}

}  // namespace
}  // namespace murvel::llmcore
