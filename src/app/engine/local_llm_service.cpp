#include "app/engine/local_llm_service.h"

#include <QPromise>
#include <QTimer>

#include "app/llm_core/llama_llm_runtime.h"

namespace murvel {

// The Qt event loop as the service's main loop.
class QtMainLoop : public llmcore::MainLoop {
public:
  explicit QtMainLoop(QObject* context) : context_(context) {}

  void post(std::function<void()> task) override {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
  }
  Clock::time_point now() const override { return Clock::now(); }

  class Timer : public MainLoop::Timer {
  public:
    void cancel() override { *cancelled = true; }
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
  };
  std::shared_ptr<MainLoop::Timer> after(std::chrono::milliseconds delay, std::function<void()> task) override {
    auto timer = std::make_shared<Timer>();
    QTimer::singleShot(delay, Qt::PreciseTimer, context_, [flag = timer->cancelled, task = std::move(task)] {
      if (!*flag) task();
    });
    return timer;
  }

private:
  QObject* context_;
};

namespace {

QString kindName(llmcore::ModelState::Kind k) {
  using K = llmcore::ModelState::Kind;
  switch (k) {
    case K::downloading: return "downloading";
    case K::ready: return "ready";
    case K::failed: return "failed";
    case K::notDownloaded: return "notDownloaded";
    case K::downloadedNotLoaded: return "downloadedNotLoaded";
    case K::loading: return "loading";
  }
  return {};
}

template <class T>
std::shared_ptr<QPromise<T>> startedPromise() {
  auto p = std::make_shared<QPromise<T>>();
  p->start();
  return p;
}

}  // namespace

LocalLLMService::LocalLLMService(std::shared_ptr<llmcore::LlmRuntime> runtime, QObject* parent)
    : LanguageModelService(parent), loop_(std::make_unique<QtMainLoop>(this)) {
  if (!runtime) runtime = std::make_shared<llmcore::LlamaLlmRuntime>();
  core_ = std::make_unique<llmcore::LocalLLMCore>(*loop_, std::move(runtime));
  core_->onChange = [this](llmcore::LocalLLMCore::Property p) {
    using P = llmcore::LocalLLMCore::Property;
    switch (p) {
      case P::states: emit statesChanged(); break;
      case P::loadedEngineID: emit loadedEngineIDChanged(); break;
      case P::lastInferenceMs: emit lastInferenceMsChanged(); break;
      case P::lastUsedKVCache: emit lastUsedKVCacheChanged(); break;
      case P::isBenchmarking: emit isBenchmarkingChanged(); break;
      case P::benchmarkResults: emit benchmarkResultsChanged(); break;
    }
  };
}

LocalLLMService::~LocalLLMService() { core_.reset(); }

QFuture<void> LocalLLMService::downloadOrLoad(LocalLLMEngineID engine) {
  auto p = startedPromise<void>();
  core_->downloadOrLoad(engine, [p] { p->finish(); });
  return p->future();
}

QFuture<llmcore::RefinementResult> LocalLLMService::refine(llmcore::RefineRequest request) {
  auto p = startedPromise<llmcore::RefinementResult>();
  core_->refine(std::move(request), [p](llmcore::RefinementResult r) {
    p->addResult(std::move(r));
    p->finish();
  });
  return p->future();
}

QFuture<void> LocalLLMService::warmUpIfCached(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary) {
  auto p = startedPromise<void>();
  core_->warmUpIfCached(engine, std::move(dictionary), [p] { p->finish(); });
  return p->future();
}

QFuture<void> LocalLLMService::runLiveBenchmark(MurvelSettings settings, std::vector<DictionaryEntry> dictionary) {
  auto p = startedPromise<void>();
  core_->runLiveBenchmark(std::move(settings), std::move(dictionary), [p] { p->finish(); });
  return p->future();
}

QVariantMap LocalLLMService::statesMap() const {
  QVariantMap out;
  for (const auto& [engine, s] : core_->states()) {
    QVariantMap m{{"state", kindName(s.kind())}};
    if (s.kind() == llmcore::ModelState::Kind::downloading) m["progress"] = s.progress();
    if (s.kind() == llmcore::ModelState::Kind::ready) m["loadMs"] = QVariant::fromValue<qlonglong>(s.loadMs());
    if (s.kind() == llmcore::ModelState::Kind::failed) m["message"] = QString::fromStdString(s.message());
    out[QString::fromUtf8(rawValue(engine).data(), static_cast<int>(rawValue(engine).size()))] = m;
  }
  return out;
}

QString LocalLLMService::loadedEngineIDText() const {
  auto e = core_->loadedEngineID();
  if (!e) return {};
  auto raw = rawValue(*e);
  return QString::fromUtf8(raw.data(), static_cast<int>(raw.size()));
}

QVariant LocalLLMService::lastInferenceMsValue() const {
  auto ms = core_->lastInferenceMs();
  return ms ? QVariant::fromValue<qlonglong>(*ms) : QVariant();
}

QVariantList LocalLLMService::benchmarkResultsList() const {
  QVariantList out;
  for (const auto& b : core_->benchmarkResults()) {
    out.push_back(QVariantMap{{"id", QString::fromStdString(b.id.str())},
                              {"label", QString::fromStdString(b.label)},
                              {"input", QString::fromStdString(b.input)},
                              {"output", QString::fromStdString(b.output)},
                              {"ms", QVariant::fromValue<qlonglong>(b.ms)},
                              {"engineName", QString::fromStdString(b.engineName)},
                              {"kvCacheHit", b.kvCacheHit}});
  }
  return out;
}

}  // namespace murvel
