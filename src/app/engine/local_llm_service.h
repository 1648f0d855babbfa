// The application's language-model service: the Qt face of LocalLLMCore. Views observe
// its properties; the application state awaits its operations as QFutures (QCoro can
// co_await them). Everything runs on the main thread.
#pragma once

#include <QFuture>
#include <QObject>
#include <QVariant>
#include <memory>

#include "app/llm_core/local_llm_core.h"
#include "app/services/language_model_service.h"

namespace murvel {

class QtMainLoop;

class LocalLLMService : public LanguageModelService {
  Q_OBJECT

public:
  // Without a runtime: llama.cpp behind the hub client.
  explicit LocalLLMService(std::shared_ptr<llmcore::LlmRuntime> runtime = {}, QObject* parent = nullptr);
  ~LocalLLMService() override;

  llmcore::LocalLLMCore& core() override { return *core_; }
  llmcore::ModelState state(LocalLLMEngineID engine) const override { return core_->state(engine); }
  std::optional<LocalLLMEngineID> loadedEngine() const override { return core_->loadedEngineID(); }

  void refreshDiskStates() { core_->refreshDiskStates(); }
  QFuture<void> downloadOrLoad(LocalLLMEngineID engine) override;
  void cancelDownload(LocalLLMEngineID engine) override { core_->cancelDownload(engine); }
  void unloadCurrentMLX() override { core_->unloadCurrentMLX(); }
  void deleteCachedModel(LocalLLMEngineID engine) override { core_->deleteCachedModel(engine); }
  QFuture<llmcore::RefinementResult> refine(llmcore::RefineRequest request);
  void prefill(llmcore::PrefillRequest request) { core_->prefill(std::move(request)); }
  QFuture<void> warmUpIfCached(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary);
  QFuture<void> runLiveBenchmark(MurvelSettings settings, std::vector<DictionaryEntry> dictionary) override;
  // 0: cores - 2 (the most); lower values leave cores to the speech engine.
  void setThreadLimit(int limit) { core_->setThreadLimit(limit); }

  QVariantMap statesMap() const override;
  QString loadedEngineIDText() const override;
  QVariant lastInferenceMsValue() const override;
  bool lastUsedKVCache() const override { return core_->lastUsedKVCache(); }
  bool isBenchmarking() const override { return core_->isBenchmarking(); }
  QVariantList benchmarkResultsList() const override;

private:
  std::unique_ptr<QtMainLoop> loop_;
  std::unique_ptr<llmcore::LocalLLMCore> core_;
};

}  // namespace murvel
