// The application's language-model service: the Qt face of LocalLLMCore. Views observe
// its properties; the application state awaits its operations as QFutures (QCoro can
// co_await them). Everything runs on the main thread.
#pragma once

#include <QFuture>
#include <QObject>
#include <QVariant>
#include <memory>

#include "app/llm_core/local_llm_core.h"

namespace murvel {

class QtMainLoop;

class LocalLLMService : public QObject {
  Q_OBJECT
  // Engine raw value -> {"state": "ready" | "downloading" | ..., "progress", "loadMs", "message"}.
  Q_PROPERTY(QVariantMap states READ statesMap NOTIFY statesChanged)
  Q_PROPERTY(QString loadedEngineID READ loadedEngineIDText NOTIFY loadedEngineIDChanged)
  Q_PROPERTY(QVariant lastInferenceMs READ lastInferenceMsValue NOTIFY lastInferenceMsChanged)
  Q_PROPERTY(bool lastUsedKVCache READ lastUsedKVCache NOTIFY lastUsedKVCacheChanged)
  Q_PROPERTY(bool isBenchmarking READ isBenchmarking NOTIFY isBenchmarkingChanged)
  Q_PROPERTY(QVariantList benchmarkResults READ benchmarkResultsList NOTIFY benchmarkResultsChanged)

public:
  // Without a runtime: llama.cpp behind the hub client.
  explicit LocalLLMService(std::shared_ptr<llmcore::LlmRuntime> runtime = {}, QObject* parent = nullptr);
  ~LocalLLMService() override;

  llmcore::LocalLLMCore& core() { return *core_; }
  llmcore::ModelState state(LocalLLMEngineID engine) const { return core_->state(engine); }
  std::optional<LocalLLMEngineID> loadedEngine() const { return core_->loadedEngineID(); }

  void refreshDiskStates() { core_->refreshDiskStates(); }
  QFuture<void> downloadOrLoad(LocalLLMEngineID engine);
  void cancelDownload(LocalLLMEngineID engine) { core_->cancelDownload(engine); }
  void unloadCurrentMLX() { core_->unloadCurrentMLX(); }
  void deleteCachedModel(LocalLLMEngineID engine) { core_->deleteCachedModel(engine); }
  QFuture<llmcore::RefinementResult> refine(llmcore::RefineRequest request);
  void prefill(llmcore::PrefillRequest request) { core_->prefill(std::move(request)); }
  QFuture<void> warmUpIfCached(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary);
  QFuture<void> runLiveBenchmark(MurvelSettings settings, std::vector<DictionaryEntry> dictionary);
  // 0: cores - 2 (the most); lower values leave cores to the speech engine.
  void setThreadLimit(int limit) { core_->setThreadLimit(limit); }

  QVariantMap statesMap() const;
  QString loadedEngineIDText() const;
  QVariant lastInferenceMsValue() const;
  bool lastUsedKVCache() const { return core_->lastUsedKVCache(); }
  bool isBenchmarking() const { return core_->isBenchmarking(); }
  QVariantList benchmarkResultsList() const;

signals:
  void statesChanged();
  void loadedEngineIDChanged();
  void lastInferenceMsChanged();
  void lastUsedKVCacheChanged();
  void isBenchmarkingChanged();
  void benchmarkResultsChanged();

private:
  std::unique_ptr<QtMainLoop> loop_;
  std::unique_ptr<llmcore::LocalLLMCore> core_;
};

}  // namespace murvel
