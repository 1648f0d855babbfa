// The local language models as the views see them: each engine's state, its download or
// load, the live benchmark and its results. The engine's language-model service
// implements it; the views know only this.
//
// Main thread only.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

#include "app/llm_core/local_llm_core.h"

namespace murvel {

class LanguageModelService : public QObject {
  Q_OBJECT
  // Engine raw value -> {"state": "ready" | "downloading" | ..., "progress", "loadMs", "message"}.
  Q_PROPERTY(QVariantMap states READ statesMap NOTIFY statesChanged)
  Q_PROPERTY(QString loadedEngineID READ loadedEngineIDText NOTIFY loadedEngineIDChanged)
  Q_PROPERTY(QVariant lastInferenceMs READ lastInferenceMsValue NOTIFY lastInferenceMsChanged)
  Q_PROPERTY(bool lastUsedKVCache READ lastUsedKVCache NOTIFY lastUsedKVCacheChanged)
  Q_PROPERTY(bool isBenchmarking READ isBenchmarking NOTIFY isBenchmarkingChanged)
  Q_PROPERTY(QVariantList benchmarkResults READ benchmarkResultsList NOTIFY benchmarkResultsChanged)

public:
  using QObject::QObject;

  virtual llmcore::LocalLLMCore& core() = 0;
  virtual llmcore::ModelState state(LocalLLMEngineID engine) const = 0;
  virtual std::optional<LocalLLMEngineID> loadedEngine() const = 0;

  virtual QFuture<void> downloadOrLoad(LocalLLMEngineID engine) = 0;
  virtual void cancelDownload(LocalLLMEngineID engine) = 0;
  virtual void unloadCurrentMLX() = 0;
  virtual void deleteCachedModel(LocalLLMEngineID engine) = 0;
  virtual QFuture<void> runLiveBenchmark(MurvelSettings settings, std::vector<DictionaryEntry> dictionary) = 0;

  virtual QVariantMap statesMap() const = 0;
  virtual QString loadedEngineIDText() const = 0;
  virtual QVariant lastInferenceMsValue() const = 0;
  virtual bool lastUsedKVCache() const = 0;
  virtual bool isBenchmarking() const = 0;
  virtual QVariantList benchmarkResultsList() const = 0;

signals:
  void statesChanged();
  void loadedEngineIDChanged();
  void lastInferenceMsChanged();
  void lastUsedKVCacheChanged();
  void isBenchmarkingChanged();
  void benchmarkResultsChanged();
};

}  // namespace murvel
