#include <cmath>
#include <thread>

#include "engine_fixture.h"
#include "kit/speech/parakeet_runtime.h"
#include "runtime/hub/hub_model_downloader.h"

namespace quorvin::testing {
namespace {

using Strings = std::vector<std::string>;

template <class F>
std::exception_ptr caught(F&& f) {
  try {
    f();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

ParakeetFailure failureOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const ParakeetFailure& f) {
    return f;
  } catch (...) {
    ADD_FAILURE() << "not a ParakeetFailure";
  }
  return ParakeetFailure::modelMissing();
}

TEST_F(EngineTest, ObserversGetTheCurrentValueAtOnceAndHintsOnlyOnChange) {
  auto engine = makeEngine();
  Strings first;
  auto id = engine->observe([&](const SpeechPackStatus& s) { first.push_back(describeStatus(s)); });
  EXPECT_EQ(first, Strings{"notLoaded"});
  int hints = 0;
  engine->observeHint([&](SpeechPackHint) { ++hints; });
  EXPECT_EQ(hints, 1);
  engine->removeObserver(id);
  engine->removeObserver(murvel::Uuid::random());
  complete = true;
  engine->prepare(false);
  EXPECT_EQ(first, Strings{"notLoaded"});
  EXPECT_EQ(hints, 1);  // the load never changed the hint
  EXPECT_EQ(networkCalls.front(), false);  // building an engine switched the network off
}

struct PrepareCase {
  const char* name;
  bool allowDownload, complete, localFails, downloadFails;
  std::int64_t freeMB;
  Strings published;
  const char* failure;  // nullptr: success
};

class PrepareSequences : public EngineTest, public ::testing::WithParamInterface<PrepareCase> {};

TEST_P(PrepareSequences, PublishExactlyTheseStatuses) {
  const PrepareCase& c = GetParam();
  complete = c.complete;
  localFails = c.localFails;
  downloadFails = c.downloadFails;
  freeMB = c.freeMB;
  auto engine = makeEngine();
  auto error = caught([&] { engine->prepare(c.allowDownload); });
  EXPECT_EQ(takeSeen(), c.published);
  if (!c.failure) {
    EXPECT_FALSE(error);
    EXPECT_TRUE(engine->status().isReady());
  } else {
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(failureOf(error).what()).find(c.failure), std::string::npos) << failureOf(error).what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, PrepareSequences,
    ::testing::Values(
        PrepareCase{"warmUpComplete", false, true, false, false, 50000, {"loading(0.00)", "ready"}, nullptr},
        PrepareCase{"warmUpIncomplete", false, false, false, false, 50000, {}, "modelMissing"},
        PrepareCase{"warmUpUnloadable", false, true, true, false, 50000, {"loading(0.00)", "notLoaded"}, "loadFailed"},
        PrepareCase{"download", true, false, false, false, 50000,
                    {"loading(0.00)", "loading(0.20)", "loading(0.60)", "ready"}, nullptr},
        PrepareCase{"downloadFails", true, false, false, true, 50000,
                    {"loading(0.00)", "loading(0.20)", "loading(0.60)", "failed(0.60)"}, "downloadFailed(connection lost)"},
        PrepareCase{"spaceJustTooLittle", true, false, false, false, 1799, {"failed(0.00)"},
                    "notEnoughSpace(neededMB: 1800, freeMB: 1799)"},
        PrepareCase{"spaceJustEnough", true, false, false, false, 1800,
                    {"loading(0.00)", "loading(0.20)", "loading(0.60)", "ready"}, nullptr},
        PrepareCase{"spaceUnknown", true, false, false, false, 0,
                    {"loading(0.00)", "loading(0.20)", "loading(0.60)", "ready"}, nullptr},
        PrepareCase{"brokenCopyDownloadsAgain", true, true, true, false, 1,
                    {"loading(0.00)", "loading(0.00)", "loading(0.20)", "loading(0.60)", "ready"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// An asset-pack channel that is never reached.
class NoDelivery : public SpeechPackDelivery {
public:
  void ensureLocal(const std::function<void(SpeechPackDeliveryUpdate)>&) override { ADD_FAILURE(); }
  fs::path modelFolder() override { return {}; }
  void remove() override {}
};

// A runtime that keeps its downloads in a cache of its own.
class CachingRuntime : public SpeechRuntime {
public:
  explicit CachingRuntime(fs::path cache) : cache_(std::move(cache)) {}
  void setOffline(bool) override {}
  void applyRegistry(const HuggingFaceMirror&) override {}
  bool isComplete(const fs::path&) override { return false; }
  RecogniserPtr downloadAndLoad(const fs::path&, const ProgressCallback&) override { return nullptr; }
  RecogniserPtr loadFromFolder(const fs::path&) override { return nullptr; }
  fs::path downloadStorage(const fs::path&) override { return cache_; }

private:
  fs::path cache_;
};

// The free-space gate asks the disk the download fills: the runtime's cache for a hub
// download, the models root for an asset pack.
TEST_F(EngineTest, FreeSpaceIsMeasuredWhereTheDownloadLands) {
  const fs::path cache = data_ / "elsewhere" / "hub-cache";
  ParakeetEngine::setRuntime(std::make_shared<CachingRuntime>(cache));
  freeMB = 1000;
  auto hub = makeEngine(true, SpeechPackSource::huggingFace());
  EXPECT_TRUE(caught([&] { hub->prepare(true); }));
  auto pack = makeEngine(true, SpeechPackSource::appleHosted(), std::make_shared<NoDelivery>());
  EXPECT_TRUE(caught([&] { pack->prepare(true); }));
  ParakeetEngine::setRuntime(nullptr);
  EXPECT_EQ(measuredFolders, (std::vector<fs::path>{cache, root_}));

  // The real runtime on the hub downloader names the hub cache.
  murvel::hub::HubConfig config;
  config.cacheFolder = cache;
  ParakeetRuntime withHub(std::make_shared<murvel::hub::HubModelDownloader>(config));
  EXPECT_EQ(withHub.downloadStorage(root_ / "parakeet-v3"), cache);
  EXPECT_EQ(ParakeetRuntime().downloadStorage(root_ / "parakeet-v3"), root_ / "parakeet-v3");
}

TEST_F(EngineTest, NetworkIsOnOnlyDuringAHubDownload) {
  auto engine = makeEngine();
  networkCalls.clear();
  downloadFails = true;
  EXPECT_TRUE(caught([&] { engine->prepare(true); }));
  EXPECT_EQ(networkCalls, (std::vector<bool>{true, false}));
}

TEST_F(EngineTest, ProgressNeverFallsAndLateReportsAreDropped) {
  downloadProgress = {0.5, 0.3, 0.5, std::nan("")};
  auto engine = makeEngine();
  engine->prepare(true);
  EXPECT_EQ(takeSeen(), (Strings{"loading(0.00)", "loading(0.50)", "loading(0.50)", "ready"}));

  // Reports that arrive after the download ended, from another thread, change nothing.
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    downloadFails = fails;
    complete = false;
    downloadProgress = {0.6};
    auto later = makeEngine();
    (void)caught([&] { later->prepare(true); });
    const Strings ended = takeSeen();
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended.back(), fails ? "failed(0.60)" : "ready");
    ASSERT_TRUE(keptProgress);
    std::thread late([&] {
      keptProgress(0.9);
      keptProgress(1.0);
    });
    late.join();
    EXPECT_TRUE(takeSeen().empty());
    EXPECT_EQ(describeStatus(later->status()), ended.back());
  }
}

TEST_F(EngineTest, PrepareWhileReadyDoesNothing) {
  complete = true;
  auto engine = makeEngine();
  engine->prepare(false);
  clearSeen();
  engine->releaseMemory();
  engine->prepare(true);
  engine->prepareLocal();
  EXPECT_TRUE(takeSeen().empty());
  EXPECT_EQ(localLoads, 1);
}

TEST_F(EngineTest, ConcurrentPreparesShareOneLoad) {
  complete = true;
  localGate = std::make_shared<Gate>();
  auto engine = makeEngine();
  std::thread a([&] { engine->prepare(false); });
  while (localLoads == 0) std::this_thread::yield();
  std::thread b([&] { engine->prepare(true); });
  std::thread c([&] { engine->prepareLocal(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  localGate->open();
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(localLoads, 1);
  EXPECT_EQ(downloads, 0);
  EXPECT_TRUE(engine->status().isReady());
}

TEST_F(EngineTest, ADownloadCallerThatSeesTheWarmUpFailStartsTheDownload) {
  complete = true;
  localFails = true;
  localGate = std::make_shared<Gate>();
  auto engine = makeEngine();
  std::exception_ptr warmUpError;
  std::thread warmUp([&] { warmUpError = caught([&] { engine->prepare(false); }); });
  while (localLoads == 0) std::this_thread::yield();
  std::thread download([&] { engine->prepare(true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  localGate->open();
  warmUp.join();
  download.join();
  EXPECT_TRUE(warmUpError);
  EXPECT_EQ(downloads, 1);
  EXPECT_TRUE(engine->status().isReady());
}

TEST_F(EngineTest, DisallowedEngineNeverDownloads) {
  auto engine = makeEngine(false);
  // The engine's own loader finds the folder incomplete.
  localFails = true;
  auto error = caught([&] { engine->prepare(true); });
  EXPECT_EQ(downloads, 0);
  EXPECT_EQ(takeSeen(), (Strings{"loading(0.00)", "notLoaded"}));
  EXPECT_TRUE(failureOf(error).is<ParakeetFailure::LoadFailed>());
}

struct TranscribeCase {
  size_t samples;
  const char* language;
  bool transcribed;
  size_t leadingZeros;
  std::optional<std::string> hint;
};

TEST_F(EngineTest, TranscriptionLengthsPaddingAndLanguageHints) {
  complete = true;
  auto engine = makeEngine();
  EXPECT_EQ(engine->transcribe(std::vector<float>(20000, 0.5f), "de"), std::nullopt);  // not ready yet
  engine->prepare(false);
  const TranscribeCase cases[] = {
      {3999, "de", false, 0, std::nullopt},     {4000, "de", true, 12000, "de"},
      {15999, "de-DE", true, 1, "de"},          {16000, "en", true, 0, "en"},
      {20000, "DE", true, 0, std::nullopt},     {20000, "d", true, 0, std::nullopt},
      {20000, "", true, 0, std::nullopt},       {20000, "ja", true, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    recogniser->inputs.clear();
    recogniser->languages.clear();
    auto text = engine->transcribe(std::vector<float>(c.samples, 0.5f), c.language);
    if (!c.transcribed) {
      EXPECT_FALSE(text) << c.samples;
      EXPECT_TRUE(recogniser->inputs.empty());
      continue;
    }
    EXPECT_EQ(text, "hallo welt") << c.samples;
    ASSERT_EQ(recogniser->inputs.size(), 1u);
    const auto& in = recogniser->inputs[0];
    EXPECT_EQ(in.size(), std::max<size_t>(c.samples, 16000));
    size_t zeros = 0;
    while (zeros < in.size() && in[zeros] == 0.0f) ++zeros;
    EXPECT_EQ(zeros, c.leadingZeros) << c.samples;
    EXPECT_EQ(recogniser->languages[0], c.hint) << c.language;
  }
  recogniser->reply = " \n\t";
  EXPECT_EQ(engine->transcribe(std::vector<float>(16000, 0.1f), "de"), "");
}

TEST_F(EngineTest, ReleaseThenTranscribeReloadsAndKeepsReady) {
  complete = true;
  auto engine = makeEngine();
  engine->prepare(false);
  clearSeen();
  engine->releaseMemory();
  EXPECT_EQ(recogniser->cleanups, 1);
  EXPECT_TRUE(engine->status().isReady());
  // Too short, but the model is loaded again first.
  EXPECT_FALSE(engine->transcribe(std::vector<float>(100, 0.1f), "de"));
  EXPECT_EQ(localLoads, 2);
  EXPECT_TRUE(takeSeen().empty());
  engine->releaseMemory();
  complete = false;
  auto error = caught([&] { engine->transcribe(std::vector<float>(16000, 0.1f), "de"); });
  EXPECT_TRUE(failureOf(error).is<ParakeetFailure::ModelMissing>());
  EXPECT_EQ(takeSeen(), Strings{"notLoaded"});
}

TEST_F(EngineTest, ATranscriptionKeepsItsRecogniserThroughARelease) {
  complete = true;
  auto engine = makeEngine();
  engine->prepare(false);
  recogniser->transcribing = std::make_shared<Gate>();
  std::optional<std::string> text;
  std::thread t([&] { text = engine->transcribe(std::vector<float>(16000, 0.1f), "de"); });
  while (recogniser->started == 0) std::this_thread::yield();
  engine->releaseMemory();  // while the transcription is inside the recogniser
  EXPECT_EQ(recogniser->cleanups, 1);
  recogniser->transcribing->open();
  t.join();
  EXPECT_EQ(text, "hallo welt");  // the call finished on the recogniser it started with
  EXPECT_EQ(localLoads, 1);       // and did not load the model again
}

TEST_F(EngineTest, ReleaseDuringALocalLoadFreesTheModelAfterReady) {
  complete = true;
  localGate = std::make_shared<Gate>();
  auto engine = makeEngine(false);
  std::thread t([&] { engine->prepareLocal(); });
  while (localLoads == 0) std::this_thread::yield();
  engine->releaseMemory();
  EXPECT_TRUE(engine->releaseAfterLoad());
  localGate->open();
  t.join();
  EXPECT_TRUE(engine->status().isReady());
  EXPECT_EQ(recogniser->cleanups, 1);
  EXPECT_FALSE(engine->releaseAfterLoad());
}

TEST_F(EngineTest, DeleteRemovesTheWholeRootAndRefusesForeignFolders) {
  complete = true;
  auto engine = makeEngine();
  engine->prepare(false);
  fs::create_directories(root_ / "parakeet-v3");
  engine->deleteModel();
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_EQ(engine->status(), SpeechPackStatus::notLoaded());
  engine->deleteModel();  // nothing there: fine

  fs::path foreign = data_ / "Models";  // shared with other programs
  fs::create_directories(foreign);
  ParakeetEngine other(foreign, true, SpeechPackSource::huggingFace(), nullptr, [](const fs::path&) { return false; },
                       [](bool) {}, [](const fs::path&) { return RecogniserPtr(); },
                       [](const fs::path&, const ProgressCallback&) { return RecogniserPtr(); },
                       [](const fs::path&, const fs::path&) {});
  EXPECT_THROW(other.deleteModel(), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(foreign));
}

}  // namespace
}  // namespace quorvin::testing
