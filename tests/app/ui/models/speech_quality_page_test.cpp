// The speech-quality page offscreen: the engine rows on a language-model service with a
// fake runtime, the quality check, and the speech model downloaded from a fake hub
// through the page.
#include <QElapsedTimer>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/engine/local_llm_service.h"
#include "app/engine/parakeet_service.h"
#include "app/state/state_fixture.h"
#include "app/ui/models/speech_quality_page_model.h"
#include "app/ui/page_driver.h"
#include "app/ui/ui_test_support.h"
#include "base/atomic_file.h"
#include "fakes/fake_llm_runtime.h"
#include "kit/speech/parakeet_runtime.h"
#include "runtime/hub/fake_hub.h"
#include "runtime/hub/hub_model_downloader.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using uitest::QmlScene;
using E = LocalLLMEngineID;

// Tests the speech-quality page with the app's own services on top of fakes: a LocalLLMService
// over a FakeLlmRuntime, whose loads and answers the tests finish by hand, and a ParakeetService
// that downloads from a FakeHub. The services are put into the harness before a page is built; a
// click then goes from the page through the service to the fake, and the outcome comes back as
// changed rows. Since some of that work ends later, the tests use waitFor, which keeps the scene
// running until a condition holds.
std::unique_ptr<QmlScene> modelsPage(MurvelAppState& state) {
  auto scene =
      std::make_unique<QmlScene>(QStringLiteral("import Murvel.Views\nModelsSlot { width: 900; height: 1800 }"),
                                 testing::slotFeatures(state, QStringLiteral("ModelsSlot")));
  EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
  return scene;
}

// A row's object name: the engine's id with "_" for "/" (a path separator here).
QString row(E engine, const char* part) {
  // The length is passed with the pointer, so the id doesn't have to end in a null byte.
  QString id = QString::fromUtf8(rawValue(engine).data(), static_cast<qsizetype>(rawValue(engine).size()));
  // For example, the id "mlx-community/Qwen3-1.7B-4bit" and the part "mark" give
  // "engine:mlx-community_Qwen3-1.7B-4bit/mark", where the one slash left separates the row from
  // its child.
  return QStringLiteral("engine:") + id.replace('/', '_') + "/" + QString::fromLatin1(part);
}

// Runs the scene in steps of 10 ms until ready() holds or the time is up. The result comes from
// one more call to ready(), so a condition met in the last step still counts, and the condition
// must bear being called repeatedly. A timeout gives false, which the caller has to check.
template <class F>
bool waitFor(QmlScene& scene, F&& ready, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!ready() && t.elapsed() < ms) scene.settle(10);
  return ready();
}

// Puts a language-model service over a fake runtime into the harness for each test. The tests end
// the loads themselves, with finishLoad() or by calling done.
class SpeechQualityPage : public ::testing::Test {
protected:
  void SetUp() override {
    root = h.folder / "llm";
    rt = std::make_shared<testing::FakeLlmRuntime>(root);
    llm = std::make_unique<LocalLLMService>(rt);
    // The harness gets a plain pointer; the fixture stays the owner through llm.
    h.refinement->llmService = llm.get();
  }
  testing::StateHarness h;
  fs::path root;
  // Shared with the service, so a test can look into the recorded loads and requests and finish
  // them while the service uses the same runtime.
  std::shared_ptr<testing::FakeLlmRuntime> rt;
  std::unique_ptr<LocalLLMService> llm;
};

TEST_F(SpeechQualityPage, EngineRowsFollowTheActionTable) {
  h.state->settings().selectEngine(E::mlxGemma3_4B);
  auto scene = modelsPage(*h.state);
  EXPECT_EQ(scene->text("pageTitle"), QStringLiteral("Sprachqualität"));
  for (E e : {E::mlxGemma3_4B, E::mlxQwen3_1_7B, E::fastCleanOnly})
    EXPECT_TRUE(scene->shown(row(e, "selector"))) << rawValue(e);
  // The active engine is one of the three main rows, so nothing forces the further ones into view.
  EXPECT_FALSE(scene->shown("furtherEngines"));
  // The system language model of another platform: never a row here.
  EXPECT_TRUE(scene->findAll(row(E::appleIntelligence, "selector").section('/', 0, 0)).isEmpty());
  // Clean-up only is always ready and never offers to free or delete anything.
  EXPECT_TRUE(scene->shown(row(E::fastCleanOnly, "ready")));
  EXPECT_FALSE(scene->shown(row(E::fastCleanOnly, "eject")));
  // A hub model without a state is "Laden", primary only on the active engine.
  EXPECT_EQ(scene->text(row(E::mlxGemma3_4B, "loadButton")), QStringLiteral("Laden"));
  EXPECT_EQ(scene->find(row(E::mlxGemma3_4B, "loadButton"))->property("kind").toString(), QStringLiteral("primary"));
  EXPECT_EQ(scene->find(row(E::mlxQwen3_1_7B, "loadButton"))->property("kind").toString(), QStringLiteral("secondary"));

  // A click on the name selects and saves, and downloads nothing.
  ASSERT_TRUE(scene->click(row(E::mlxQwen3_1_7B, "selector")));
  EXPECT_EQ(h.state->workspace().settings.activeEngine, E::mlxQwen3_1_7B);
  // The engine's id is searched in the text of the file, which shows that the choice was written
  // and not just set in memory.
  EXPECT_NE(readFile(h.writtenWorkspace())->find("mlx-community/Qwen3-1.7B-4bit"), std::string::npos);
  EXPECT_TRUE(rt->loads.empty());
  // The check mark moves to the newly selected row, and the row that had it goes back to the
  // circle.
  EXPECT_EQ(scene->find(row(E::mlxQwen3_1_7B, "mark"))->property("name").toString(), QStringLiteral("checkmark"));
  EXPECT_EQ(scene->find(row(E::mlxGemma3_4B, "mark"))->property("name").toString(), QStringLiteral("circle"));
  EXPECT_EQ(scene->find(row(E::mlxQwen3_1_7B, "loadButton"))->property("kind").toString(), QStringLiteral("primary"));

  // "Laden" on another engine: that one becomes active first, then downloads.
  ASSERT_TRUE(scene->click(row(E::mlxGemma3_4B, "loadButton")));
  EXPECT_EQ(h.state->workspace().settings.activeEngine, E::mlxGemma3_4B);
  ASSERT_EQ(rt->loads.size(), 1u);
  EXPECT_TRUE(scene->shown(row(E::mlxGemma3_4B, "progressText")));
  rt->loads[0].progress(0.425);
  scene->settle(20);
  // 0.425 x 100 = 42.5 is shown as 42, not 43.
  EXPECT_EQ(scene->text(row(E::mlxGemma3_4B, "progressText")), QStringLiteral("42 %"));
  // The model is placed before the load is reported as done, in the order of a real download:
  // first the files, then the success.
  rt->placeModel(E::mlxGemma3_4B);
  rt->finishLoad(0, true);
  ASSERT_TRUE(waitFor(*scene, [&] { return scene->shown(row(E::mlxGemma3_4B, "ready")); }));
  EXPECT_TRUE(scene->shown(row(E::mlxGemma3_4B, "eject")));
  // Free the memory: downloaded, not loaded; then "Aktivieren" with the trash beside it.
  ASSERT_TRUE(scene->click(row(E::mlxGemma3_4B, "eject")));
  EXPECT_EQ(scene->text(row(E::mlxGemma3_4B, "loadButton")), QStringLiteral("Aktivieren"));
  EXPECT_TRUE(scene->shown(row(E::mlxGemma3_4B, "trash")));
  ASSERT_TRUE(scene->click(row(E::mlxGemma3_4B, "trash")));
  // Deleting the model takes the row back to where it began, with "Laden" and no trash button.
  EXPECT_EQ(scene->text(row(E::mlxGemma3_4B, "loadButton")), QStringLiteral("Laden"));
  EXPECT_FALSE(scene->shown(row(E::mlxGemma3_4B, "trash")));
}

TEST_F(SpeechQualityPage, AnEngineThatFailsShowsItsWholeCauseAndIsNotLeftActive) {
  // Clean-up only is the earlier engine that both the cancelled and the failed load have to lead
  // back to.
  h.state->settings().selectEngine(E::fastCleanOnly);
  auto scene = modelsPage(*h.state);
  const QString loadButton = row(E::mlxQwen3_1_7B, "loadButton");

  // A running download offers its cancel; cancelled, the row offers "Laden" again and the
  // earlier engine is the active one again.
  ASSERT_TRUE(scene->click(loadButton));
  // The new engine is already active while its load runs. It is taken back below when the load
  // doesn't succeed.
  EXPECT_EQ(h.state->workspace().settings.activeEngine, E::mlxQwen3_1_7B);
  ASSERT_EQ(rt->loads.size(), 1u);
  rt->loads[0].progress(0.3);
  scene->settle(20);
  ASSERT_TRUE(scene->shown(row(E::mlxQwen3_1_7B, "cancelButton")));
  ASSERT_TRUE(scene->click(row(E::mlxQwen3_1_7B, "cancelButton")));
  // The click only passes the request on to the runtime. The load itself is over when the test
  // calls done on the next line.
  EXPECT_EQ(rt->cancels, 1);
  rt->loads[0].done({nullptr, "Download abgebrochen.", true});
  ASSERT_TRUE(waitFor(*scene, [&] { return scene->text(loadButton) == QStringLiteral("Laden"); }));
  // The cancelled load came with a text of its own, yet the row must not show it as a failure.
  EXPECT_FALSE(scene->shown(row(E::mlxQwen3_1_7B, "failure")));
  EXPECT_EQ(h.state->workspace().settings.activeEngine, E::fastCleanOnly);

  // A failure: its whole text (no cut, no elision) and a retry; the engine is not active.
  ASSERT_TRUE(scene->click(loadButton));
  // The cancelled load stays recorded at index 0, so this one is finished with index 1 and the
  // retry with index 2.
  ASSERT_EQ(rt->loads.size(), 2u);
  const std::string cause =
      "Die heruntergeladene Datei Qwen3-1.7B-Q4_K_M.gguf stimmt nicht mit der geprüften Version überein (Größe "
      "oder Prüfsumme) und wurde nicht übernommen.";
  rt->finishLoad(1, false, cause);
  ASSERT_TRUE(waitFor(*scene, [&] { return scene->shown(row(E::mlxQwen3_1_7B, "failure")); }));
  QQuickItem* failure = scene->find(row(E::mlxQwen3_1_7B, "failure"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->property("text").toString().toStdString(), cause);
  // Qt sets truncated on a text that is elided or cut at a line limit. With a cause this long,
  // false means that it wraps in full.
  EXPECT_FALSE(failure->property("truncated").toBool());
  EXPECT_EQ(scene->text(loadButton), QStringLiteral("Erneut versuchen"));
  EXPECT_EQ(h.state->workspace().settings.activeEngine, E::fastCleanOnly);

  // The retry loads it, and then it stays the active engine.
  ASSERT_TRUE(scene->click(loadButton));
  ASSERT_EQ(rt->loads.size(), 3u);
  rt->placeModel(E::mlxQwen3_1_7B);
  rt->finishLoad(2, true);
  ASSERT_TRUE(waitFor(*scene, [&] { return scene->shown(row(E::mlxQwen3_1_7B, "ready")); }));
  // The extra settle gives a late switch back to the earlier engine time to happen, so the check
  // below would notice it.
  scene->settle(20);
  EXPECT_EQ(h.state->workspace().settings.activeEngine, E::mlxQwen3_1_7B);
}

// A settings file of another platform may name the system language model: it stays
// stored (dictations are then cleaned up without a model), no row is marked, and the page
// never chooses it.
TEST_F(SpeechQualityPage, TheSystemLanguageModelIsNeverOffered) {
  h.state->settings().selectEngine(E::appleIntelligence);
  auto scene = modelsPage(*h.state);
  // The page's model is fetched so that its methods can be called directly, as there is no row to
  // click for this engine.
  auto* model = scene->root()->findChild<SpeechQualityPageModel*>();
  ASSERT_TRUE(model);
  EXPECT_TRUE(scene->findAll(QStringLiteral("engine:apple-foundation-models")).isEmpty());
  for (E e : {E::mlxGemma3_4B, E::mlxQwen3_1_7B, E::fastCleanOnly})
    EXPECT_EQ(scene->find(row(e, "mark"))->property("name").toString(), QStringLiteral("circle")) << rawValue(e);
  EXPECT_EQ(h.state->workspace().settings.activeEngine, E::appleIntelligence);

  ASSERT_TRUE(scene->click(row(E::fastCleanOnly, "selector")));
  // Both calls name the engine by its id, past the rows. The model must ignore them and leave the
  // clean-up engine chosen just before as the active one.
  model->selectEngine(QStringLiteral("apple-foundation-models"));
  model->loadEngine(QStringLiteral("apple-foundation-models"));
  EXPECT_EQ(h.state->workspace().settings.activeEngine, E::fastCleanOnly);
}

TEST_F(SpeechQualityPage, FurtherEnginesShowForTheActiveOneWhileTheDisclosureStaysClosed) {
  // This engine isn't among the three main rows, so the further list has to show it even when
  // closed, or the active engine would be out of sight.
  h.state->settings().selectEngine(E::mlxQwen3_4B);
  auto scene = modelsPage(*h.state);
  EXPECT_TRUE(scene->shown("furtherEngines"));
  EXPECT_EQ(scene->text("moreOptionsTitle"), QStringLiteral("Weitere Optionen"));
  EXPECT_EQ(scene->find("moreOptionsChevron")->property("name").toString(), QStringLiteral("chevron.right"));
  ASSERT_TRUE(scene->click("moreOptions"));
  EXPECT_EQ(scene->text("moreOptionsTitle"), QStringLiteral("Weitere Optionen ausblenden"));
  EXPECT_EQ(scene->find("moreOptionsChevron")->property("name").toString(), QStringLiteral("chevron.down"));
  EXPECT_TRUE(scene->shown("furtherEngines"));

  h.state->settings().selectEngine(E::mlxGemma3_4B);
  ASSERT_TRUE(scene->click("moreOptions"));
  // With a main engine active, the disclosure alone decides, and the click has closed it. Before,
  // the active engine kept the list in view in both positions.
  EXPECT_FALSE(scene->shown("furtherEngines"));
  // A new page starts closed.
  ASSERT_TRUE(scene->click("moreOptions"));
  // The first page has its disclosure open while the second is built on the same state. That the
  // second starts closed shows that the position belongs to the page and isn't stored.
  auto again = modelsPage(*h.state);
  EXPECT_FALSE(again->shown("furtherEngines"));
}

TEST_F(SpeechQualityPage, TheQualityCheckShowsEachResultAsItArrivesAndOutlivesThePage) {
  rt->placeModel(E::mlxQwen3_1_7B);
  h.state->settings().selectEngine(E::mlxQwen3_1_7B);
  // The load starts in the service before the page exists, so the page has to pick up a load that
  // it didn't start.
  llm->downloadOrLoad(E::mlxQwen3_1_7B);
  auto scene = modelsPage(*h.state);
  // The wait makes sure that the runtime has recorded the load before index 0 is used.
  ASSERT_TRUE(waitFor(*scene, [&] { return !rt->loads.empty(); }));
  rt->finishLoad(0, true);
  ASSERT_TRUE(waitFor(*scene, [&] { return scene->shown(row(E::mlxQwen3_1_7B, "ready")); }));

  EXPECT_EQ(scene->text("benchmarkButton"), QStringLiteral("Test starten"));
  EXPECT_FALSE(scene->shown("benchmarkDivider"));
  ASSERT_TRUE(scene->click("benchmarkButton"));
  EXPECT_EQ(scene->text("benchmarkButton"), QStringLiteral("Läuft …"));
  EXPECT_FALSE(scene->find("benchmarkButton")->isEnabled());
  EXPECT_FALSE(scene->shown("benchmarkResults"));

  // Answers the first open request and waits until the service has taken in the result. There are
  // two waits because the next request may not have been sent yet, and because an answer may be
  // handled after answer() has returned.
  auto answerNext = [&](const char* text) {
    // The count is taken before the answer, so the second wait can tell that a further result has
    // arrived.
    const std::size_t before = llm->core().benchmarkResults().size();
    EXPECT_TRUE(waitFor(*scene, [&] {
      for (auto& r : rt->requests)
        if (!r->answered) return true;
      return false;
    }));
    for (std::size_t i = 0; i < rt->requests.size(); ++i)
      if (!rt->requests[i]->answered) {
        // Only one request is answered per call, so the page can be checked between two results.
        rt->answer(i, std::string(text));
        break;
      }
    EXPECT_TRUE(waitFor(*scene, [&] { return llm->core().benchmarkResults().size() > before; }));
  };
  answerNext("Erstes Ergebnis.");
  EXPECT_TRUE(scene->shown("benchmarkDivider"));
  EXPECT_TRUE(scene->shown("result0"));
  EXPECT_FALSE(scene->shown("result1"));
  EXPECT_FALSE(scene->text("result0/output").isEmpty());
  // The output is compared with the service's result and not with the text given as the answer, so
  // the test doesn't depend on what the service does to that text.
  EXPECT_EQ(scene->text("result0/output").toStdString(), llm->core().benchmarkResults()[0].output);
  EXPECT_EQ(scene->text("result0/label").toStdString(), llm->core().benchmarkResults()[0].label);
  // The measured time differs from run to run, so only its unit is checked.
  EXPECT_TRUE(scene->text("result0/time").endsWith(QStringLiteral(" MS")) ||
              scene->text("result0/time").endsWith(QStringLiteral(" S")));

  // Leaving the page cancels nothing: the check runs on in the service.
  scene.reset();
  // Result 0 is already in, so i runs from 1 to 4 and brings the total to the five expected below.
  // The loop also ends if the check stops early.
  for (int i = 1; i < 5 && llm->isBenchmarking(); ++i) {
    auto holder = modelsPage(*h.state);
    // The new page is complete before the one from the last round is destroyed. The lambda
    // answerNext holds scene by reference and so works with the page just moved in.
    scene = std::move(holder);
    answerNext("Weiter.");
  }
  ASSERT_TRUE(waitFor(*scene, [&] { return !llm->isBenchmarking(); }));
  EXPECT_EQ(llm->core().benchmarkResults().size(), 5u);
  EXPECT_TRUE(scene->shown("result4"));
  EXPECT_EQ(scene->text("benchmarkButton"), QStringLiteral("Test starten"));
}

TEST_F(SpeechQualityPage, TheSpeechModelComesFromThePinnedHubThroughThePage) {
  const fs::path reference = MURVEL_TEST_DATA_DIR "/parakeet";
  ASSERT_TRUE(fs::exists(reference / "models" / "small-v3-a-q8_0.bin")) << reference;
  const std::string name = "ggml-parakeet-tdt-0.6b-v3-q8_0.bin";
  hub::testing::FakeHub hubServer;
  hub::testing::FakeRepo repo;
  // The small model from the test data is served under the file name that the service downloads,
  // so the last run can really load it and become ready.
  repo.files[name].content = *readFile(reference / "models" / "small-v3-a-q8_0.bin");
  const std::string content = repo.files[name].content;

  hub::HubConfig config;
  config.cacheFolder = h.folder / "hub-cache";
  config.offline = false;
  config.attemptsPerFile = 1;  // a cut connection ends the run, to be resumed by the next
  // The runtime is set through a static function and isn't tied to this test's engine, so it is
  // set back to null at the end.
  quorvin::ParakeetEngine::setRuntime(
      std::make_shared<quorvin::ParakeetRuntime>(std::make_shared<hub::HubModelDownloader>(config), 2));
  quorvin::HuggingFaceMirror mirror = quorvin::HuggingFaceMirror::pinned();
  // The pinned mirror is turned to the fake hub. The commit, size and checksum then have to be
  // those of the small file, or even the right download would be refused.
  mirror.baseURL = hubServer.endpoint();
  mirror.revisionOverrides[quorvin::HuggingFaceMirror::parakeetRepo()] = repo.commit;
  mirror.filePins = {{name, {content.size(), hub::testing::FakeHub::sha256(content)}}};
  const fs::path modelsRoot = h.folder / "Models";
  ParakeetService speech(modelsRoot, std::make_unique<quorvin::ParakeetEngine>(
                                         modelsRoot, true, quorvin::SpeechPackSource::huggingFace(mirror)));
  h.speech->speechService = &speech;
  auto scene = modelsPage(*h.state);
  auto* model = scene->root()->findChild<SpeechQualityPageModel*>();
  ASSERT_TRUE(model);
  std::vector<QString> progressSeen;
  // The texts are collected as the changes come in, because the progress is over by the time
  // pressLoadAndWait() returns.
  QObject::connect(model, &SpeechQualityPageModel::speechChanged, [&] {
    if (model->speechControl() == SpeechQualityPageModel::Progress) progressSeen.push_back(model->speechProgressText());
  });
  // A folder that doesn't exist counts as holding nothing, just like an empty one. The error_code
  // overloads report a file-system error without throwing.
  auto folderHoldsNothing = [&] {
    std::error_code ec;
    return !fs::exists(speech.activeModelFolder(), ec) || fs::is_empty(speech.activeModelFolder(), ec);
  };
  // The wait ends as soon as nothing is running, so the click has to start the run before it
  // returns. The short settle afterwards lets the page catch up with the final state.
  auto pressLoadAndWait = [&](const char* button = "speechLoadButton") {
    EXPECT_TRUE(scene->click(button));
    EXPECT_TRUE(waitFor(*scene, [&] { return !speech.isDownloadAndLoadRunning(); }));
    scene->settle(20);
  };

  // A hub that serves another file than the pinned one: refused, the button is back.
  hub::testing::FakeRepo other = repo;
  // Flipping one bit of byte 64 keeps the size equal to the pinned one, so only the checksum can
  // tell the two files apart.
  other.files[name].content[64] = static_cast<char>(other.files[name].content[64] ^ 1);
  hubServer.put("ggml-org/parakeet-GGUF", other);
  EXPECT_EQ(scene->text("speechLoadButton"), QStringLiteral("Laden (~670 MB)"));
  pressLoadAndWait();
  EXPECT_EQ(speech.state().kind, ParakeetService::State::Kind::failed);
  // The cause shows whole, in German, beside a retry; the load button is gone.
  EXPECT_FALSE(scene->shown("speechLoadButton"));
  EXPECT_TRUE(scene->shown("speechFailure"));
  EXPECT_EQ(scene->text("speechFailure"), speech.state().message);
  EXPECT_TRUE(scene->text("speechFailure").startsWith("Download fehlgeschlagen: Die Datei ggml-parakeet"))
      << scene->text("speechFailure").toStdString();
  EXPECT_EQ(scene->text("speechRetryButton"), QStringLiteral("Erneut versuchen"));
  EXPECT_TRUE(folderHoldsNothing());
  EXPECT_FALSE(progressSeen.empty());
  // The first progress text of a run is 10 %, not 0 %.
  EXPECT_EQ(progressSeen.front(), QStringLiteral("10 %"));

  // The right file, cut in the middle: this run fails, and nothing half enters the folder.
  hub::testing::FakeRepo cut = repo;
  // The transfer is cut once. With one attempt per file, the run can't resume by itself and has to
  // fail.
  cut.files[name].cutTimes = 1;
  hubServer.put("ggml-org/parakeet-GGUF", cut);
  pressLoadAndWait("speechRetryButton");
  EXPECT_EQ(speech.state().kind, ParakeetService::State::Kind::failed);
  EXPECT_TRUE(scene->shown("speechRetryButton"));
  EXPECT_TRUE(folderHoldsNothing());

  // The retry continues where the cut stopped and ends ready.
  hubServer.put("ggml-org/parakeet-GGUF", repo);
  pressLoadAndWait("speechRetryButton");
  ASSERT_EQ(speech.state().kind, ParakeetService::State::Kind::ready) << speech.state().message.toStdString();
  EXPECT_TRUE(scene->shown("speechReady"));
  EXPECT_FALSE(scene->shown("speechLoadButton"));
  const auto ranges = hubServer.ranges();
  ASSERT_FALSE(ranges.empty());
  // rfind with position 0 tests whether the text starts with "bytes=". Together with the next
  // check, it shows that the last request began past byte 0 and so reused the part kept from the
  // cut run.
  EXPECT_EQ(ranges.back().rfind("bytes=", 0), 0u);
  EXPECT_NE(ranges.back(), "bytes=0-");
  // The part from the cut run and the rest must join to exactly the served bytes.
  EXPECT_EQ(*readFile(speech.activeModelFolder() / name), content);
  // The service is a local object that is destroyed before the harness, so its pointer is taken
  // out first.
  h.speech->speechService = nullptr;
  quorvin::ParakeetEngine::setRuntime(nullptr);
}


}  // namespace
}  // namespace murvel
