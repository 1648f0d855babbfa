// The Qt face of the service and the real llama.cpp runtime behind it, on a tiny model.
#include "app/engine/local_llm_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>

#include <gtest/gtest.h>

#include "app/llm_core/llama_llm_runtime.h"
#include "app/services/service_future.h"
#include "app/ui/ui_test_support.h"
#include "fakes/fake_llm_runtime.h"
#include "fakes/run_task.h"
#include "runtime/llm/tiny_gguf.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

// One application object per test binary, of the kind the view tests need too.
QCoreApplication& app() {
  // The application has to exist before the next line, because instance() returns null until then
  // and the result is dereferenced.
  uitest::ensureGuiApplication();
  return *QCoreApplication::instance();
}

// Pumps the Qt event loop on the calling thread until ready() holds or ms milliseconds have
// passed. Futures that finish through posted events make no progress without this pumping, so a
// plain sleep would not do. Each pass handles events for at most about 10 ms before ready() is
// asked again.
template <class F>
bool waitFor(F&& ready, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!ready() && t.elapsed() < ms) app().processEvents(QEventLoop::AllEvents, 10);
  // Asked once more after the loop, so a condition met during the last pass still counts as
  // success even when the time is up.
  return ready();
}

TEST(LocalLLMService, FuturesResolveOnTheEventLoopAndStatesNotify) {
  app();
  fs::path root = fs::temp_directory_path() / ("murvel-llm-service-" + std::to_string(::getpid()));
  auto rt = std::make_shared<testing::FakeLlmRuntime>(root);
  LocalLLMService service(rt);
  int stateSignals = 0;
  // Connected after construction, so the counter holds only the changes the calls below cause.
  QObject::connect(&service, &LocalLLMService::statesChanged, [&] { ++stateSignals; });
  EXPECT_EQ(service.statesMap().value("apple-foundation-models").toMap().value("message").toString(),
            QStringLiteral("Apple Intelligence nicht aktiviert"));
  EXPECT_EQ(service.statesMap().value("fast-clean-only").toMap().value("state").toString(), QStringLiteral("ready"));

  llmcore::RefineRequest r;
  r.rawTranscript = "ich komme morgen";
  r.mode = MurvelMode::builtInModes()[1];
  r.settings.activeEngine = LocalLLMEngineID::fastCleanOnly;
  auto future = service.refine(r);
  EXPECT_FALSE(future.isFinished());  // completion comes from the event loop
  ASSERT_TRUE(waitFor([&] { return future.isFinished(); }));
  EXPECT_EQ(future.result().usedEngineName, "Direkt");

  // No events are processed between this call and the checks, so the downloading state and its
  // single signal have to come from within the call itself.
  service.downloadOrLoad(LocalLLMEngineID::mlxQwen3_1_7B);
  EXPECT_EQ(service.statesMap().value("mlx-community/Qwen3-1.7B-4bit").toMap().value("state").toString(),
            QStringLiteral("downloading"));
  EXPECT_EQ(stateSignals, 1);
  service.refreshDiskStates();  // the running download's state is overwritten, as the disk says
  EXPECT_EQ(stateSignals, 2);
  service.refreshDiskStates();
  EXPECT_EQ(stateSignals, 2);  // no change, no signal
  fs::remove_all(root);
}

// Contrasts two futures of one service: the first is finished before the service is destroyed, the
// second is not. Only the second may turn into an error.
TEST(LocalLLMService, AnAnswerStillPendingWhenTheServiceEndsFailsItsWait) {
  app();
  fs::path root = fs::temp_directory_path() / ("murvel-llm-service-end-" + std::to_string(::getpid()));
  auto rt = std::make_shared<testing::FakeLlmRuntime>(root);
  llmcore::RefineRequest r;
  r.rawTranscript = "ich komme morgen";
  r.mode = MurvelMode::builtInModes()[1];
  r.settings.activeEngine = LocalLLMEngineID::fastCleanOnly;
  // Declared outside the inner block so that both futures outlive the service and can be inspected
  // after its destruction.
  QFuture<llmcore::RefinementResult> answered;
  QFuture<llmcore::RefinementResult> pending;
  {
    LocalLLMService service(rt);
    answered = service.refine(r);
    ASSERT_TRUE(waitFor([&] { return answered.isFinished(); }));
    pending = service.refine(r);
    // Nothing has pumped the event loop since the request, so the answer cannot have arrived and
    // the block ends with it outstanding.
    ASSERT_FALSE(pending.isFinished());
  }  // shutdown: the service goes away before the event loop delivers the answer
  EXPECT_TRUE(pending.isCanceled());
  // The cancelled future must surface as an exception to a task awaiting it, not as an endless
  // wait or an empty result.
  EXPECT_THROW(testing::runTask(finishedServiceFuture(pending)), std::runtime_error);
  EXPECT_NO_THROW(testing::runTask(finishedServiceFuture(answered)));
  EXPECT_EQ(answered.result().usedEngineName, "Direkt");
  fs::remove_all(root);
}

// Uses the real runtime directly, without the service object: a load that works, one short answer
// from the loaded model, then a load that fails.
TEST(LlamaLlmRuntime, LoadsAFileAndAnswersThroughTheService) {
  app();
  fs::path file = fs::temp_directory_path() / ("murvel-llm-runtime-" + std::to_string(::getpid()) + ".gguf");
  testing::writeTinyModel(file, {});
  // The pins of first use go into the test's own data folder.
  fs::path data = fs::temp_directory_path() / ("murvel-llm-runtime-data-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  llm::ModelOptions options;
  options.threads = 2;
  options.contextLength = 1024;
  auto runtime = std::make_shared<llmcore::LlamaLlmRuntime>(hub::HubConfig{}, options);

  std::optional<llmcore::LlmRuntime::LoadResult> loaded;
  // Guards the results the load callbacks write, since a callback may run on another thread while
  // the predicate polls here.
  std::mutex m;
  // The tiny model stands in for the engine's file, whose size the engine list names.
  llmcore::EngineModel model = *llmcore::engineModel(LocalLLMEngineID::mlxQwen3_1_7B);
  model.size.reset();
  runtime->load(model, file, {}, [&](llmcore::LlmRuntime::LoadResult r) {
    std::lock_guard lock(m);
    loaded = std::move(r);
  });
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(m);
    return loaded.has_value();
  }));
  ASSERT_TRUE(loaded->container) << loaded->error;
  llm::GenerationParams p;
  // Three tokens are enough to show that generation runs, and they keep the test quick.
  p.maxNewTokens = 3;
  auto session = loaded->container->newSession("Sei knapp.", p, llm::TemplateOptions{false});
  // Turns the callback into a blocking wait. get() does not run the event loop, so the answer must
  // not depend on events delivered to this thread.
  std::promise<std::optional<std::string>> answer;
  session->respond("Hallo", {}, [&](std::optional<std::string> a) { answer.set_value(std::move(a)); });
  auto text = answer.get_future().get();
  // Two separate conditions: an empty optional means no answer came at all, while an empty string
  // would be an answer without text.
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->empty());

  std::optional<llmcore::LlmRuntime::LoadResult> missing;
  // A failed load also reports through the callback, with a null container and an error text, so
  // the caller needs no exception handling here.
  runtime->load(*llmcore::engineModel(LocalLLMEngineID::mlxQwen3_1_7B), fs::path("/nonexistent.gguf"), {},
                [&](llmcore::LlmRuntime::LoadResult r) {
                  std::lock_guard lock(m);
                  missing = std::move(r);
                });
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(m);
    return missing.has_value();
  }));
  EXPECT_FALSE(missing->container);
  // In German, without llama.cpp's English.
  EXPECT_EQ(missing->error, "Die Modelldatei fehlt. Bitte lade das Modell erneut.");
  fs::remove(file);
  fs::remove_all(data);
}

}  // namespace
}  // namespace murvel
