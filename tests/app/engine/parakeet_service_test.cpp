/*
 * Drives ParakeetService through model lookup, warm-up, download, transcription and deletion,
 * mostly with an engine whose completeness check, folder loader and downloader are lambdas. A
 * download runs on its own thread while the test thread pumps the Qt event loop, so gates and
 * atomics fix the order between the two. The fixture points XDG_DATA_HOME at a fresh folder, which
 * keeps model lookup and written files inside it. The last two tests use the real runtime with a
 * small reference model, once from a folder and once through a fake hub that can mislist, swap or
 * cut the file.
 */
#include "app/engine/parakeet_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/services/service_error.h"
#include "app/ui/ui_test_support.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "core/workspace/audio_archive.h"
#include "fakes/run_task.h"
#include "kit/speech/parakeet_runtime.h"
#include "runtime/hub/fake_hub.h"
#include "runtime/hub/hub_model_downloader.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using quorvin::ParakeetEngine;
using quorvin::RecogniserPtr;
using State = ParakeetService::State;

// One application object for the whole test binary: the view tests need a QApplication.
void app() { uitest::ensureGuiApplication(); }

// Replaces a loaded model: it ignores all its inputs and returns a fixed text, so tests can check
// the states and results around recognition without a readable model file.
class FakeRecogniser : public quorvin::SpeechRecogniser {
public:
  int decoderLayerCount() override { return 1; }
  std::string transcribe(const std::vector<float>&, quorvin::DecoderState&, const std::optional<std::string>&) override {
    // The surrounding blanks and the line break are deliberate: the download test expects "Guten
    // Morgen", which holds only if the text is trimmed on its way through engine and service.
    return "  Guten Morgen \n";
  }
  void cleanup() override {}
};

// Gives each test an empty data folder and the means to fill it with model files, to build an
// engine without network or runtime, and to record the states a service shows.
class ServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    app();
    // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer to a
    // string literal.
    char tmpl[] = "/tmp/murvel-asr-service-XXXXXX";
    data_ = mkdtemp(tmpl);
    // Must precede any lookup of the models root, which searches below this folder. The 1
    // overwrites a value already in the environment, so models installed on the machine cannot
    // influence the result.
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(data_);
    unsetenv("XDG_DATA_HOME");
  }

  // Creates each file the runtime requires in the model folder below root. Without a source each
  // gets the single byte "x", enough for checks that only look for the files; with a source its
  // content is copied under each required name, so the real runtime can load it.
  void placeModel(const fs::path& root, const fs::path& source = {}) {
    fs::path folder = root / "parakeet-tdt-0.6b-v3";
    fs::create_directories(folder);
    for (const auto& name : quorvin::ParakeetRuntime::requiredFiles()) {
      if (source.empty())
        std::ofstream(folder / name) << "x";
      else
        fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing);
    }
  }

  // Builds an engine whose completeness check reads `complete`, so a test decides whether a model
  // counts as installed. The fake download sends the given fractions in order, then sets the flag
  // as if the files had arrived, and returns a recogniser. The lambdas keep `this`, so the fixture
  // must outlive the engine.
  std::unique_ptr<ParakeetEngine> fakeEngine(const fs::path& root, std::vector<double> progress = {}) {
    return std::make_unique<ParakeetEngine>(
        root, true, quorvin::SpeechPackSource::huggingFace(), nullptr,
        [this](const fs::path&) { return complete; }, [](bool) {},
        [](const fs::path&) -> RecogniserPtr { return std::make_shared<FakeRecogniser>(); },
        [this, progress](const fs::path&, const quorvin::ProgressCallback& report) -> RecogniserPtr {
          for (double p : progress) report(p);
          complete = true;
          return std::make_shared<FakeRecogniser>();
        },
        [](const fs::path&, const fs::path&) {});
  }

  // Stores the state at each stateChanged signal, so it has to be called before the action under
  // test or the first states are missed. Only states_ is cleared, while shown_ keeps counting; a
  // test that uses awaitShown therefore calls this once.
  void record(ParakeetService& service) {
    states_.clear();
    QObject::connect(&service, &ParakeetService::stateChanged, [&] {
      states_.push_back(service.state());
      ++shown_;
    });
  }
  // Holds the download (on its own thread) until the main thread has shown `count` states:
  // progress that arrives after a download ended is dropped, and a loaded machine must not
  // make the reports late.
  void awaitShown(int count) {
    // Gives up after 2000 waits of 5 ms, about 10 seconds, and returns without an error. The test
    // then fails on its list of states instead of hanging.
    for (int i = 0; i < 2000 && shown_.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  fs::path data_;
  // What the fake completeness check answers. It starts false, so files placed by placeModel alone
  // do not count as a usable model.
  bool complete = false;
  std::vector<State> states_;
  // Atomic because the test thread counts up while the download thread polls it in awaitShown;
  // states_ itself is touched by the test thread only.
  std::atomic<int> shown_{0};
};

// With no model anywhere the result falls back to Murvel/Models. An existing but empty model
// folder does not win over a complete one further down, and ParakeetGGML/Models is preferred to
// Models when both are complete.
TEST_F(ServiceTest, ModelsRootIsTheFirstCandidateHoldingAModel) {
  EXPECT_EQ(ParakeetService::discoverBestModelsRoot(), data_ / "Murvel" / "Models");
  fs::create_directories(data_ / "Murvel" / "Models" / "parakeet-tdt-0.6b-v3");  // incomplete
  placeModel(data_ / "Models");
  EXPECT_EQ(ParakeetService::discoverBestModelsRoot(), data_ / "Models");
  placeModel(data_ / "ParakeetGGML" / "Models");
  EXPECT_EQ(ParakeetService::discoverBestModelsRoot(), data_ / "ParakeetGGML" / "Models");
}

// Warming up without a model is no failure: the state is missing, not failed. Transcribing then
// throws, leaves the state as it was and records no duration.
TEST_F(ServiceTest, WarmUpWithoutAModelSaysMissingAndTranscriptionFailsWithCode2) {
  fs::path root = data_ / "Murvel" / "Models";
  ParakeetService service(root, fakeEngine(root));
  EXPECT_EQ(service.activeModelFolder(), root / "parakeet-tdt-0.6b-v3");
  testing::runTask(service.warmUpIfInstalled());
  EXPECT_EQ(service.state(), State::missing());
  try {
    testing::runTask(service.transcribe(std::vector<float>(16000, 0.f), "de"));
    FAIL() << "no error";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.domain(), "Murvel.ASR");
    EXPECT_EQ(e.code(), 2);
    EXPECT_STREQ(e.what(), "Die Spracherkennung ist noch nicht geladen. Bitte unter Einstellungen › Erweitert › "
                           "„Lokale Sprachmodelle & Speicher“ laden.");
  }
  EXPECT_EQ(service.state(), State::missing());
  EXPECT_FALSE(service.lastTranscribeMs());
}

// The code is 2 as for a missing model, so only the message tells the two apart. It depends on
// files being present while `complete` is still false.
TEST_F(ServiceTest, ADamagedModelFileGetsItsOwnMessage) {
  fs::path root = data_ / "Murvel" / "Models";
  placeModel(root);  // a file is there, but the engine finds no usable model in it
  ParakeetService service(root, fakeEngine(root));
  try {
    testing::runTask(service.transcribe(std::vector<float>(16000, 0.f), "de"));
    FAIL() << "no error";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.code(), 2);
    EXPECT_STREQ(e.what(), "Die Datei der Spracherkennung ist beschädigt. Bitte unter Einstellungen › Erweitert › "
                           "„Lokale Sprachmodelle & Speicher“ neu laden.");
  }
}

// The first download is held at the gate while a second is requested. Both callers must finish,
// but the download lambda may run only once.
TEST_F(ServiceTest, ASecondDownloadWhileOneRunsJoinsIt) {
  fs::path root = data_ / "Murvel" / "Models";
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> downloads{0};
  auto engine = std::make_unique<ParakeetEngine>(
      root, true, quorvin::SpeechPackSource::huggingFace(), nullptr, [this](const fs::path&) { return complete; },
      [](bool) {}, [](const fs::path&) -> RecogniserPtr { return std::make_shared<FakeRecogniser>(); },
      [&](const fs::path&, const quorvin::ProgressCallback& report) -> RecogniserPtr {
        ++downloads;
        report(0.5);
        gate.wait();
        complete = true;
        return std::make_shared<FakeRecogniser>();
      },
      [](const fs::path&, const fs::path&) {});
  ParakeetService service(root, std::move(engine));
  int finished = 0;
  // The coroutine reads its captures from this lambda object after it resumes, so the lambda has
  // to stay a named local until both runs have finished.
  auto body = [&]() -> QCoro::Task<> {
    auto download = service.downloadAndLoad();
    co_await download;
    ++finished;
  };
  auto first = body();
  QElapsedTimer clock;
  clock.start();
  while (downloads == 0 && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The loop above ended because the download lambda had started, so the service is certainly in
  // the middle of a download when the second request comes.
  EXPECT_TRUE(service.isDownloadAndLoadRunning());
  auto second = body();
  QCoreApplication::processEvents();
  // Neither caller may return while the gate is closed; a second request that gave up at once
  // would already have raised the count to 1.
  EXPECT_EQ(finished, 0);
  release.set_value();
  while (finished < 2 && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(service.state().kind, State::Kind::ready);
  EXPECT_FALSE(service.isDownloadAndLoadRunning());
}

// Checks the mapping from engine fractions to shown states, using values on and just inside both
// bounds.
TEST_F(ServiceTest, DownloadShowsTheEngineProgressBetweenTheBounds) {
  fs::path root = data_ / "Murvel" / "Models";
  auto engine = std::make_unique<ParakeetEngine>(
      root, true, quorvin::SpeechPackSource::huggingFace(), nullptr, [this](const fs::path&) { return complete; },
      [](bool) {}, [](const fs::path&) -> RecogniserPtr { return std::make_shared<FakeRecogniser>(); },
      [this](const fs::path&, const quorvin::ProgressCallback& report) -> RecogniserPtr {
        for (double p : {0.01, 0.011, 0.5, 0.989, 0.99}) report(p);
        // Six states are due before the download may end: the initial 0.1, loading, the three
        // fractions in between, and loading again for 0.99. Returning earlier could drop the last
        // of them.
        awaitShown(6);
        complete = true;
        return std::make_shared<FakeRecogniser>();
      },
      [](const fs::path&, const fs::path&) {});
  ParakeetService service(root, std::move(engine));
  record(service);
  testing::runTask(service.downloadAndLoad());
  QCoreApplication::processEvents();
  // Both bounds excluded: the engine's 0 (its first loading status), 0.01 and 0.99 show
  // loading, everything between shows the engine's own fraction.
  ASSERT_EQ(states_.size(), 7u);
  // This 0.1 comes from the service itself, before any engine report. The engine's 0 and the
  // reported 0.01 both mean loading and appear as one state, which is why five reports lead to
  // seven states in all.
  EXPECT_EQ(states_[0], State::downloading(0.1));
  EXPECT_EQ(states_[1], State::loading());
  EXPECT_EQ(states_[2], State::downloading(0.011));
  EXPECT_EQ(states_[3], State::downloading(0.5));
  EXPECT_EQ(states_[4], State::downloading(0.989));
  EXPECT_EQ(states_[5], State::loading());
  EXPECT_EQ(states_[6].kind, State::Kind::ready);
  auto text = testing::runTask(service.transcribe(std::vector<float>(16000, 0.f), "de"));
  EXPECT_EQ(text.text, "Guten Morgen");
  // The duration kept by the service has to be the one handed out with the text.
  EXPECT_EQ(service.lastTranscribeMs(), text.ms);
}

// Deletes the service while its download is blocked, then lets the download report and finish. The
// awaiting coroutine must still complete, and nothing may reach the deleted object.
TEST_F(ServiceTest, AServiceDeletedDuringADownloadIsLeftAloneWhenTheDownloadEnds) {
  fs::path root = data_ / "Murvel" / "Models";
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> loading{false};
  auto engine = std::make_unique<ParakeetEngine>(
      root, true, quorvin::SpeechPackSource::huggingFace(), nullptr, [this](const fs::path&) { return complete; },
      [](bool) {}, [](const fs::path&) -> RecogniserPtr { return std::make_shared<FakeRecogniser>(); },
      [&loading, gate](const fs::path&, const quorvin::ProgressCallback& report) -> RecogniserPtr {
        loading = true;
        report(0.5);
        gate.wait();
        report(0.9);  // arrives after the service is gone
        return std::make_shared<FakeRecogniser>();
      },
      [](const fs::path&, const fs::path&) {});
  // Held by a raw pointer because the deletion has to happen at a chosen point in the middle of
  // the test, not at the end of a scope.
  auto* service = new ParakeetService(root, std::move(engine));
  bool finished = false;
  auto body = [&]() -> QCoro::Task<> {
    auto download = service->downloadAndLoad();
    co_await download;
    finished = true;
  };
  auto runner = body();
  QElapsedTimer clock;
  clock.start();
  while (!loading && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(loading);
  // Lets the 0.5 report, if it is already queued, reach the living service first, so that the
  // later 0.9 is the one that meets a deleted service.
  QCoreApplication::processEvents();
  delete service;
  release.set_value();
  while (!finished && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(finished);
  // One more turn of the event loop, so anything still queued for the deleted service would show
  // up inside this test.
  QCoreApplication::processEvents();
}

// The engine claims a complete model but its loader throws. The state must carry the German text
// for the user, without the exception's own "damaged".
TEST_F(ServiceTest, FailedWarmUpShowsTheGermanMessage) {
  fs::path root = data_ / "Murvel" / "Models";
  placeModel(root);  // present, but not a model the runtime can read
  complete = true;
  auto engine = std::make_unique<ParakeetEngine>(
      root, true, quorvin::SpeechPackSource::huggingFace(), nullptr, [](const fs::path&) { return true; },
      [](bool) {}, [](const fs::path&) -> RecogniserPtr { throw std::runtime_error("damaged"); },
      [](const fs::path&, const quorvin::ProgressCallback&) -> RecogniserPtr { throw std::runtime_error("offline"); },
      [](const fs::path&, const fs::path&) {});
  ParakeetService service(root, std::move(engine));
  testing::runTask(service.warmUpIfInstalled());
  EXPECT_EQ(service.state().kind, State::Kind::failed);
  EXPECT_EQ(service.state().message.toStdString(),
            "Das Sprachmodell ließ sich nicht laden: Die Datei ist beschädigt oder unvollständig. Bitte lade es "
            "erneut.");
}

// The path must name a readable file, since the result of readFile is dereferenced at once.
std::vector<float> readWav(const fs::path& p) { return AudioArchiveStore::decodeWAV16kMono(*readFile(p)); }

// Runs the real completeness check and loader on the reference model, and a download lambda that
// throws, so a service that tried to download instead of loading from the folder would fail here.
TEST_F(ServiceTest, RealRuntimeLoadsFromAFolderAndTranscribesAWav) {
  // The macro must expand to a string literal, because it is joined with "/parakeet" at compile
  // time.
  const fs::path reference = MURVEL_TEST_DATA_DIR "/parakeet";
  ASSERT_TRUE(fs::exists(reference / "models" / "small-v3-a-q8_0.bin")) << reference;
  fs::path root = data_ / "Murvel" / "Models";
  placeModel(root, reference / "models" / "small-v3-a-q8_0.bin");
  ParakeetService service(root, std::make_unique<ParakeetEngine>(
                                    root, true, quorvin::SpeechPackSource::huggingFace(), nullptr,
                                    [](const fs::path& p) { return quorvin::ParakeetRuntime().isComplete(p); },
                                    [](bool) {},
                                    [](const fs::path& f) { return quorvin::ParakeetRuntime(nullptr, 2).loadFromFolder(f); },
                                    [](const fs::path&, const quorvin::ProgressCallback&) -> RecogniserPtr {
                                      throw std::runtime_error("no downloads here");
                                    },
                                    [](const fs::path&, const fs::path&) {}));
  ASSERT_TRUE(service.isDownloadedOnDisk());
  testing::runTask(service.warmUpIfInstalled());
  ASSERT_EQ(service.state().kind, State::Kind::ready) << service.state().message.toStdString();
  auto golden = json::parse(*readFile(reference / "golden" / "small-v3-a-q8_0__de-short-hallo.json"));
  auto result = testing::runTask(service.transcribe(readWav(reference / "wav" / "de-short-hallo.wav"), "de"));
  // Compared as exact UTF-8 text with the stored result for this model and recording, so a change
  // in spacing or punctuation fails too.
  EXPECT_EQ(result.text.toStdString(), golden["text"].get<std::string>());
}

// Takes the whole path from hub listing to transcribed text. Four refused or broken downloads come
// first, each of which must leave the model folder empty, and the last of them leaves the part
// that the final download resumes.
TEST_F(ServiceTest, DownloadsFromThePinnedHubThenTranscribes) {
  const fs::path reference = MURVEL_TEST_DATA_DIR "/parakeet";
  ASSERT_TRUE(fs::exists(reference / "models" / "small-v3-a-q8_0.bin")) << reference;
  hub::testing::FakeHub hubServer;
  hub::testing::FakeRepo repo;
  // The small test model is offered under the published file name, so name and repository match
  // the shipped pins while the content does not.
  repo.files["ggml-parakeet-tdt-0.6b-v3-q8_0.bin"].content = *readFile(reference / "models" / "small-v3-a-q8_0.bin");
  hubServer.put("ggml-org/parakeet-GGUF", repo);

  hub::HubConfig config;
  config.cacheFolder = data_ / "hub-cache";
  config.offline = false;
  auto runtime = std::make_shared<quorvin::ParakeetRuntime>(std::make_shared<hub::HubModelDownloader>(config), 2);
  // The runtime is shared by engines built without lambdas of their own, as those below are. It is
  // therefore set before the first engine and taken back at the end of the test.
  ParakeetEngine::setRuntime(runtime);
  quorvin::HuggingFaceMirror mirror = quorvin::HuggingFaceMirror::pinned();
  mirror.baseURL = hubServer.endpoint();

  fs::path root = data_ / "Murvel" / "Models";
  const std::string name = "ggml-parakeet-tdt-0.6b-v3-q8_0.bin";
  // Runs one download with a new service and expects it to fail with a German message free of
  // internal type names. It captures `mirror` by reference, so pins changed further down apply to
  // later calls. The message is returned for closer checks.
  auto refusedWithNothingInTheFolder = [&](const char* what) {
    ParakeetService service(root, std::make_unique<ParakeetEngine>(root, true,
                                                                   quorvin::SpeechPackSource::huggingFace(mirror)));
    testing::runTask(service.downloadAndLoad());
    EXPECT_EQ(service.state().kind, State::Kind::failed) << what;
    EXPECT_TRUE(service.state().message.startsWith("Download fehlgeschlagen: ")) << what;
    EXPECT_FALSE(service.state().message.contains("quorvin.")) << what;
    std::error_code ec;
    // A folder that was never created is as good as an empty one; the error_code overloads keep a
    // missing path from throwing.
    EXPECT_TRUE(!fs::exists(service.activeModelFolder(), ec) || fs::is_empty(service.activeModelFolder(), ec))
        << what;
    EXPECT_FALSE(service.isDownloadedOnDisk()) << what;
    return service.state().message.toStdString();
  };
  // The shipped pins name the published file; the fake hub's file is another one, so it is
  // refused from the listing, before a byte is fetched.
  refusedWithNothingInTheFolder("shipped pins");
  EXPECT_EQ(hubServer.downloads(), 0);

  mirror.revisionOverrides[quorvin::HuggingFaceMirror::parakeetRepo()] = repo.commit;
  const std::string& content = repo.files[name].content;
  // From here on the pin describes the test model by size and SHA-256, so an unchanged copy of it
  // would be accepted. `content` refers into `repo`, and the cases below alter copies only.
  mirror.filePins = {{name, {content.size(), hub::testing::FakeHub::sha256(content)}}};
  {
    // A listing that does not match the file's content: the download is refused.
    hub::testing::FakeRepo damaged = repo;
    damaged.files[name].listedSha256 = std::string(64, 'a');
    hubServer.put("ggml-org/parakeet-GGUF", damaged);
    refusedWithNothingInTheFolder("listing disagrees with the pin");
  }
  {
    // A hub that lists and serves another file consistently: the pin refuses it.
    hub::testing::FakeRepo other = repo;
    // Flips the lowest bit of one byte. The size stays the same, so only the hash can tell this
    // file from the pinned one.
    other.files[name].content[100] = static_cast<char>(other.files[name].content[100] ^ 1);
    hubServer.put("ggml-org/parakeet-GGUF", other);
    std::string message = refusedWithNothingInTheFolder("another file");
    EXPECT_NE(message.find("geprüften Version"), std::string::npos) << message;
  }
  {
    // A connection cut in the middle fails this run and leaves its part in the hub cache
    // only; the next run continues from there.
    hub::testing::FakeRepo cut = repo;
    cut.files[name].cutTimes = 1;
    hubServer.put("ggml-org/parakeet-GGUF", cut);
    hub::HubConfig once = config;
    // With a single attempt the cut ends the run; a further attempt could complete the file and
    // there would be no failure to check. The copied config keeps the same cache folder, which is
    // how the part survives for the next run.
    once.attemptsPerFile = 1;
    ParakeetEngine::setRuntime(
        std::make_shared<quorvin::ParakeetRuntime>(std::make_shared<hub::HubModelDownloader>(once), 2));
    refusedWithNothingInTheFolder("cut connection");
    ParakeetEngine::setRuntime(runtime);
    // The uncut file has the same content as the cut one, so the part in the cache fits it.
    hubServer.put("ggml-org/parakeet-GGUF", repo);
  }
  ParakeetService service(root, std::make_unique<ParakeetEngine>(root, true,
                                                                 quorvin::SpeechPackSource::huggingFace(mirror)));
  std::vector<State> seen;
  QObject::connect(&service, &ParakeetService::stateChanged, [&] { seen.push_back(service.state()); });
  testing::runTask(service.downloadAndLoad());
  ASSERT_EQ(service.state().kind, State::Kind::ready) << service.state().message.toStdString();
  EXPECT_EQ(seen.front(), State::downloading(0.1));
  EXPECT_TRUE(service.isDownloadedOnDisk());
  const auto ranges = hubServer.ranges();
  ASSERT_FALSE(ranges.empty());
  // Searching from position 0 only makes this a test for the prefix. A resumed request asks for a
  // later start, such as "bytes=4096-", while "bytes=0-" would mean starting over.
  EXPECT_EQ(ranges.back().rfind("bytes=", 0), 0u) << "the cut download was not resumed";
  EXPECT_NE(ranges.back(), "bytes=0-");
  auto golden = json::parse(*readFile(reference / "golden" / "small-v3-a-q8_0__de-short-hallo.json"));
  auto result = testing::runTask(service.transcribe(readWav(reference / "wav" / "de-short-hallo.wav"), "de"));
  EXPECT_EQ(result.text.toStdString(), golden["text"].get<std::string>());
  // Drops the shared runtime, so engines in later tests do not go on using one tied to this test's
  // cache folder.
  ParakeetEngine::setRuntime(nullptr);
}

}  // namespace
}  // namespace murvel
