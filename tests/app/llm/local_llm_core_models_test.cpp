// The text engines' core: their states, loading, downloads and deletion, the threads,
// the warm-up and the live benchmark.
#include "app/llm_core/local_llm_core.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/llm/llm_core_fixture.h"
#include "runtime/hub/hub_cache.h"

namespace murvel::llmcore {
namespace {

using namespace coretest;

// Engine states and loading.

TEST_F(LlmCoreTest, InitialStatesComeFromTheDiskAndTheSystem) {
  // SetUp has built the core on an empty folder, so these are the states before any load. The
  // clean-up engine needs no model and is ready with a load time of 0.
  EXPECT_EQ(core->state(E::appleIntelligence), ModelState::failed("Apple Intelligence nicht aktiviert"));
  EXPECT_EQ(core->state(E::fastCleanOnly), ModelState::ready(0));
  for (E e : {E::mlxGemma3_4B, E::mlxQwen3_1_7B, E::mlxGemma3_1B, E::mlxQwen3_4B, E::mlxQwen25_3B})
    EXPECT_EQ(core->state(e), ModelState::notDownloaded());

  rt->placeModel(E::mlxQwen3_1_7B);
  rt->placeModel(E::mlxGemma3_1B, 1000);  // wrong size: not the model
  // The files were placed after the core was built, so the disk has to be read again.
  core->refreshDiskStates();
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::downloadedNotLoaded());
  EXPECT_EQ(core->state(E::mlxGemma3_1B), ModelState::notDownloaded());
}

// Both loads are requested before either one ends. The later choice must win although the earlier
// load also succeeds, and the two must not both stay in memory as ready.
TEST_F(LlmCoreTest, LoadsOfTwoEnginesThatOverlapLeaveOneReadyEngine) {
  rt->placeModel(E::mlxQwen3_1_7B);
  rt->placeModel(E::mlxGemma3_1B);
  core->downloadOrLoad(E::mlxQwen3_1_7B);
  core->downloadOrLoad(E::mlxGemma3_1B);  // chosen while the first still loads
  loop.runPending();
  // Both loads are open in the runtime at this point. The indices used below follow the order of
  // the two calls.
  ASSERT_EQ(rt->loads.size(), 2u);
  rt->finishLoad(0, true);
  loop.runPending();
  rt->finishLoad(1, true);
  loop.runPending();
  EXPECT_EQ(core->loadedEngineID(), E::mlxGemma3_1B);
  EXPECT_EQ(core->state(E::mlxGemma3_1B).kind(), K::ready);
  // The first engine lost its place in memory but not its file, so it falls back to the on-disk
  // state and not to notDownloaded.
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::downloadedNotLoaded());
}

TEST_F(LlmCoreTest, ModelsAreFoundInEveryCandidateFolder) {
  auto m = *engineModel(E::mlxQwen25_3B);
  auto dirs = core->possibleCacheDirectories(E::mlxQwen25_3B);
  ASSERT_EQ(dirs.size(), 3u);
  // The hub folders join owner and name into one directory name, while the application's own
  // folder nests them as two directories. The order of the list is also the order of the search.
  EXPECT_EQ(dirs[0], rt->folders_.hubCache / "models--Qwen--Qwen2.5-3B-Instruct-GGUF");
  EXPECT_EQ(dirs[1], rt->folders_.homeHubCache / "models--Qwen--Qwen2.5-3B-Instruct-GGUF");
  EXPECT_EQ(dirs[2], rt->folders_.ownModels / "Qwen" / "Qwen2.5-3B-Instruct-GGUF");

  // A copy that another tool put into the home hub cache, under a revision of its own.
  hub::HubCache home(rt->folders_.homeHubCache);
  // A blob name has the 64 characters of a SHA-256 in hex and a snapshot name the 40 of a commit
  // ID, as in a real hub cache.
  const std::string blob(64, 'c');
  fs::create_directories(home.blobPath(m.repository, blob).parent_path());
  std::ofstream(home.blobPath(m.repository, blob)) << "x";
  // The table's size is what makes a file count as the model. The content is one letter and
  // padding, and the file is still accepted.
  fs::resize_file(home.blobPath(m.repository, blob), *m.size);
  home.linkSnapshotFile(m.repository, std::string(40, '9'), m.file, blob);
  // The first folder holds no copy, so the search moves on to the second.
  EXPECT_EQ(core->cachedModelDirectory(E::mlxQwen25_3B), dirs[1]);
  core->refreshDiskStates();
  EXPECT_EQ(core->state(E::mlxQwen25_3B), ModelState::downloadedNotLoaded());

  // A file placed by hand in the application's own folder.
  auto own = *engineModel(E::mlxGemma3_1B);
  // Two levels above dirs[2] lies ownModels. The directories must exist before the file is
  // written, because an ofstream creates none, and they must match the repository name used on the
  // next line.
  fs::create_directories(dirs[2].parent_path().parent_path() / "ggml-org" / "gemma-3-1b-it-qat-GGUF");
  fs::path file = rt->folders_.ownModels / own.repository / own.file;
  // The temporary stream closes at the end of this statement, so the resize below works on a
  // finished file.
  std::ofstream(file) << "x";
  fs::resize_file(file, *own.size);
  EXPECT_EQ(core->cachedModelDirectory(E::mlxGemma3_1B), rt->folders_.ownModels / own.repository);

  // The table names a GGUF file for every downloadable engine and none for the others.
  for (E e : allCases<E>()) EXPECT_EQ(engineModel(e).has_value(), isMLX(e));
}

TEST_F(LlmCoreTest, DownloadShowsProgressAndEndsReadyWithTheWholeTime) {
  core->downloadOrLoad(E::mlxQwen3_1_7B);
  // The state changes within the call, before the loop has run, and starts at 0.02 instead of
  // zero.
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::downloading(0.02));
  ASSERT_EQ(rt->loads.size(), 1u);
  // No local file in the load request means that the runtime has to download.
  EXPECT_FALSE(rt->loads[0].localFile);
  EXPECT_EQ(rt->loads[0].model.repository, "unsloth/Qwen3-1.7B-GGUF");
  EXPECT_EQ(rt->loads[0].model.file, "Qwen3-1.7B-Q4_K_M.gguf");

  struct {
    double fraction;
    ModelState shown;
  } steps[] = {{0.0, ModelState::downloading(0.02)}, {0.01, ModelState::downloading(0.02)},
               {0.5, ModelState::downloading(0.5)},  {0.994, ModelState::downloading(0.994)},
               {0.995, ModelState::loading()},       {1.0, ModelState::loading()}};
  // Fractions below 0.02 are shown as 0.02, so 0.0 and 0.01 look the same. The switch to loading
  // comes at 0.995: 0.994 is still a download, although the runtime has not reported the end yet.
  for (auto& s : steps) {
    rt->loads[0].progress(s.fraction);
    loop.runPending();
    EXPECT_EQ(core->state(E::mlxQwen3_1_7B), s.shown) << s.fraction;
  }
  // Only advance() moves the clock here, so the time from the call to the end is exactly 2345 ms.
  // The ready state reports this whole span, download included.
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

// Walks one core through reloading the same engine, switching, a failed load and an engine without
// a model. Each part builds on the state the one before has left.
TEST_F(LlmCoreTest, LoadingRulesOneModelAtATime) {
  loadEngine(E::mlxGemma3_1B);
  int changes = 0;
  // Set after loadEngine, so the notices of that load are not counted.
  core->onChange = [&](LocalLLMCore::Property) { ++changes; };
  // The loaded engine again: nothing at all.
  core->downloadOrLoad(E::mlxGemma3_1B);
  loop.runPending();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(rt->loads.size(), 1u);

  // Warm a session up, then load another engine: the first is unloaded before its load.
  core->prewarmStandardPrompt(E::mlxGemma3_1B, {});
  // The warm-up's request must be answered before its session is stored and counted.
  rt->answer(0, "x");
  loop.runPending();
  EXPECT_EQ(core->prefixSessionCount(), 1u);
  rt->placeModel(E::mlxQwen3_4B);
  core->downloadOrLoad(E::mlxQwen3_4B);
  // The loop has not run since the call, so the unloading, both new states and the emptied session
  // cache are immediate. The sessions belong to the model that has just gone and could not be
  // reused with another.
  EXPECT_EQ(core->state(E::mlxGemma3_1B), ModelState::downloadedNotLoaded());
  EXPECT_EQ(core->state(E::mlxQwen3_4B), ModelState::loading());  // on disk: no download
  EXPECT_FALSE(core->loadedEngineID());
  EXPECT_EQ(core->prefixSessionCount(), 0u);
  ASSERT_TRUE(rt->loads[1].localFile);

  // A failed load shows its text and leaves nothing loaded.
  rt->finishLoad(1, false, "Nicht gefunden: das Modell (HTTP 404)");
  loop.runPending();
  EXPECT_EQ(core->state(E::mlxQwen3_4B), ModelState::failed("Nicht gefunden: das Modell (HTTP 404)"));
  EXPECT_FALSE(core->loadedEngineID());

  // Engines without a model only refresh.
  core->downloadOrLoad(E::fastCleanOnly);
  EXPECT_EQ(rt->loads.size(), 2u);
  // The refresh replaces the failure text with what the disk holds. The file is still there, so
  // the engine can be loaded again.
  EXPECT_EQ(core->state(E::mlxQwen3_4B), ModelState::downloadedNotLoaded());
}

// The warm-up has started the load when the dictation arrives. The refinement must join that load
// instead of starting a second one, and must then be answered by the model and not by the plain
// clean-up.
TEST_F(LlmCoreTest, ARefinementDuringTheWarmUpsLoadWaitsForIt) {
  rt->placeModel(E::mlxQwen3_1_7B);
  core->warmUpIfCached(E::mlxQwen3_1_7B, {});
  loop.runPending();
  auto out = start(request("ich komme am montag nein am dienstag", E::mlxQwen3_1_7B));
  loop.runPending();
  ASSERT_EQ(rt->loads.size(), 1u);  // one load for both
  // Set before the load ends, because the requests that waited for it are made within the loop run
  // that follows.
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Ich komme am Dienstag."); };
  rt->finishLoad(0, true);
  loop.runPending();
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ((*out)->usedEngineName, "Schnell (DE & EN)");
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B).kind(), K::ready);
}

TEST_F(LlmCoreTest, DeletingRemovesOnlyTheModelsOwnFiles) {
  loadEngine(E::mlxQwen3_1_7B);
  auto m = *engineModel(E::mlxQwen3_1_7B);
  hub::HubCache cache(rt->folders_.hubCache);
  fs::path repo = cache.repositoryFolder(m.repository);
  // A foreign file in the very snapshot folder that holds the model's link. It shows that deletion
  // goes by file and does not clear the folder.
  std::ofstream(repo / "snapshots" / std::string(40, '1') / "README.md") << "from another tool";

  core->deleteCachedModel(E::mlxQwen3_1_7B);
  EXPECT_FALSE(core->loadedEngineID());
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::notDownloaded());
  EXPECT_FALSE(fs::exists(repo / "snapshots" / std::string(40, '1') / m.file));
  // The blob holds the actual data, so removing only the link in the snapshot would free no space.
  EXPECT_TRUE(fs::is_empty(repo / "blobs"));
  EXPECT_TRUE(fs::exists(repo / "snapshots" / std::string(40, '1') / "README.md"));
  EXPECT_TRUE(fs::exists(repo / "refs" / "main"));

  core->deleteCachedModel(E::fastCleanOnly);  // nothing happens
  // The clean-up engine has no files, so its state stays ready.
  EXPECT_EQ(core->state(E::fastCleanOnly), ModelState::ready(0));
}

// Another tool's snapshot of the same model stays: only what this application
// downloaded is removed, and the engine may stay downloaded through the other copy.
TEST_F(LlmCoreTest, DeletingLeavesOtherToolsSnapshotsOfTheModel) {
  rt->placeModel(E::mlxQwen3_1_7B);  // this application's download, snapshot 111...
  auto m = *engineModel(E::mlxQwen3_1_7B);
  hub::HubCache cache(rt->folders_.hubCache);
  // Both snapshots share one repository folder but have blobs of their own, so one can be deleted
  // without harming the other.
  const std::string ours(40, '1'), theirs(40, '2'), theirBlob(64, 'f');
  std::ofstream(cache.blobPath(m.repository, theirBlob)) << "x";
  // The foreign copy gets the full size from the table. With another size it would not count as
  // the model, and the final state would be notDownloaded.
  fs::resize_file(cache.blobPath(m.repository, theirBlob), *m.size);
  cache.linkSnapshotFile(m.repository, theirs, m.file, theirBlob);
  core->refreshDiskStates();

  core->deleteCachedModel(E::mlxQwen3_1_7B);
  EXPECT_FALSE(fs::exists(cache.snapshotFolder(m.repository, ours) / m.file));
  EXPECT_TRUE(fs::exists(cache.snapshotFolder(m.repository, theirs) / m.file));
  EXPECT_TRUE(fs::exists(cache.blobPath(m.repository, theirBlob)));
  EXPECT_EQ(core->state(E::mlxQwen3_1_7B), ModelState::downloadedNotLoaded());

  // Deleting again leaves the other tool's copy too: nothing of ours is left.
  core->deleteCachedModel(E::mlxQwen3_1_7B);
  EXPECT_TRUE(fs::exists(cache.snapshotFolder(m.repository, theirs) / m.file));
}

// A limit above the maximum is cut down to it, 1 is taken as it is, and 0 means no limit of one's
// own, so the maximum applies again.
TEST_F(LlmCoreTest, ThreadsStayWithinTheCoresLeftFree) {
  int max = LocalLLMCore::maximumThreads();
  // No limit has been set yet: the core hands the maximum to the runtime when it is built.
  EXPECT_EQ(rt->threads_, max);
  // With 8 hardware threads the bound is 6. hardware_concurrency() may return 0, so the cast to
  // int comes before the subtraction, which would wrap around in unsigned arithmetic, and max()
  // keeps the bound at 1.
  EXPECT_LE(max, std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 2));
  core->setThreadLimit(1000);
  EXPECT_EQ(rt->threads_, max);
  core->setThreadLimit(1);
  EXPECT_EQ(rt->threads_, 1);
  core->setThreadLimit(0);
  EXPECT_EQ(rt->threads_, max);
}

// Warm-up and benchmark.

TEST_F(LlmCoreTest, WarmUpLoadsOnlyModelsOnDiskAndPreparesTheStandardPrompt) {
  // Without the file the warm-up must neither download nor show a changed state.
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
  EXPECT_EQ(rt->requests[0]->user, "<diktat>\nOk\n</diktat>");
  // The answer's text is of no use here. One token is enough, because the aim is the session with
  // the processed instructions that is left behind.
  EXPECT_EQ(rt->requests[0]->params.maxNewTokens, 1);
  EXPECT_EQ(rt->requests[0]->options.enableThinking, std::optional<bool>(false));
  rt->answer(0, std::nullopt);  // even a failed answer leaves its session
  loop.runPending();
  EXPECT_TRUE(done);
  EXPECT_EQ(core->prefixSessionCount(), 1u);

  core->warmUpIfCached(E::mlxQwen3_1_7B, {});
  loop.runPending();
  EXPECT_EQ(rt->sessionsCreated, 1);  // a second warm-up creates nothing

  // A German dictation in the standard mode forks the warmed-up session.
  rt->autoAnswer = [](const FakeLlmRuntime::Request&) { return std::optional<std::string>("Ok."); };
  // The standard mode is named because the fixture's default is the casual one. Its instructions
  // differ, so it would find no session from the warm-up.
  auto r = request("also ähm ich komme am montag nein warte am dienstag", E::mlxQwen3_1_7B, standardMode());
  r.settings.language = LanguagePreference::german;
  run(r);
  EXPECT_TRUE(rt->requests.back()->forked);
  EXPECT_TRUE(core->lastUsedKVCache());

  core->warmUpIfCached(E::fastCleanOnly, {});
  loop.runPending();
  // The one load is still the one from above, as the clean-up engine has nothing to warm up.
  EXPECT_EQ(rt->loads.size(), 1u);
}

// Runs the benchmark without a model, so every sample takes a shortcut and the results are fixed.
TEST_F(LlmCoreTest, TheLiveBenchmarkRunsFiveSamplesOnce) {
  MurvelSettings s;
  s.activeEngine = E::fastCleanOnly;
  s.language = LanguagePreference::automatic;
  int finished = 0;
  core->runLiveBenchmark(s, {}, [&] { ++finished; });
  // The flag is set within the call, before any sample has run. That is how the second call below
  // knows to do nothing.
  EXPECT_TRUE(core->isBenchmarking());
  core->runLiveBenchmark(s, {}, [&] { ++finished; });  // ignored while running
  loop.runPending();
  EXPECT_FALSE(core->isBenchmarking());
  // The ignored call still reports that it is finished, so its caller is not left waiting. The ID
  // and label checks below show that the samples themselves ran once.
  EXPECT_EQ(finished, 2);
  const auto& results = core->benchmarkResults();
  ASSERT_EQ(results.size(), 5u);
  const char* labels[] = {"DE · Echtes Diktat", "DE · Selbstkorrektur", "DE · Höfliche Mail", "EN · Clean & Fix",
                          "Befehl · Umschreiben"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(results[i].label, labels[i]);
  // The first four samples are dictations. Which of the two names appears depends on whether the
  // text was already clean or had to be cleaned.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(results[i].ms, 1);
    EXPECT_TRUE(results[i].engineName == "Direkt" || results[i].engineName == "Sofort-Glättung")
        << results[i].engineName;
  }
  EXPECT_EQ(results[4].engineName, "Kein Sprachmodell aktiv");
  // The fifth sample is a command. Without a model the selected text comes back unchanged.
  EXPECT_EQ(results[4].output, "Hey schick mir mal die Rechnung rüber ich brauch die heute noch");
  // The stored input is made for display: the instruction in German quotation marks, an arrow,
  // then the selection in brackets.
  EXPECT_EQ(results[4].input,
            "\u201EFormuliere das höflich und professionell für eine Kunden-Mail um\u201C \u2192 [Hey schick mir mal "
            "die Rechnung rüber ich brauch die heute noch]");
  EXPECT_NE(results[0].id, results[1].id);

  // With command mode off, the fifth sample is a plain dictation; its input keeps the form.
  s.enableCommandMode = false;
  // The callback may be left out. This run's results replace those of the first, so index 4 is
  // again the fifth sample.
  core->runLiveBenchmark(s, {});
  loop.runPending();
  EXPECT_EQ(core->benchmarkResults()[4].engineName, "Direkt");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(core->benchmarkResults()[4].input.rfind("\u201E", 0), 0u);
}

// With a loaded model, each sample must carry the name and the session reuse of its own
// generation.
TEST_F(LlmCoreTest, BenchmarkSamplesRecordTheReuseOfTheirGeneration) {
  loadEngine(E::mlxGemma3_4B);
  // The fake answers by the request's content, so the fifth sample, whose selection mentions the
  // invoice, gets a text that can be told apart from the others.
  rt->autoAnswer = [](const FakeLlmRuntime::Request& r) {
    return std::optional<std::string>(
        r.user.find("Rechnung") != std::string::npos ? "Bitte senden Sie mir die Rechnung." : "Das ist der Text.");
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
  // The flag is kept per sample. The core's lastUsedKVCache() describes only the latest
  // generation, so reading it after the whole run would give all samples the same value.
  EXPECT_FALSE(results[0].kvCacheHit);
  EXPECT_TRUE(results[1].kvCacheHit);
}

}  // namespace
}  // namespace murvel::llmcore
