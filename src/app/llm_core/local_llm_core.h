// The language-model service without Qt: every engine's state, one loaded hub model at a
// time, refinement of transcripts with prompt-prefix reuse and a watchdog, warm-up and
// the live benchmark. Everything runs on the main loop; the runtime works on its own
// threads and its callbacks are moved to the main loop before they touch any state.
//
// Operations that wait for the runtime take a completion callback, which always runs
// later on the main loop (never inside the call).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/llm_core/engine_models.h"
#include "app/llm_core/llm_runtime_port.h"
#include "app/llm_core/main_loop.h"
#include "app/llm_core/model_state.h"
#include "core/text/prompt_builder.h"
#include "core/workspace/dictionary.h"
#include "core/workspace/mode.h"
#include "core/workspace/settings.h"

namespace murvel::llmcore {

struct RefineRequest {
  std::string rawTranscript;
  std::optional<std::string> selectedText;
  MurvelMode mode;
  std::optional<std::string> appName;
  MurvelSettings settings;
  std::vector<DictionaryEntry> dictionary;
  std::vector<VoiceSnippet> snippets;
  std::optional<std::string> previousContext;
};

// What a dictation's refinement prompt is made of before anything is spoken.
struct PrefillRequest {
  std::optional<std::string> selectedText;
  MurvelMode mode;
  std::optional<std::string> appName;
  MurvelSettings settings;
  std::vector<DictionaryEntry> dictionary;
};

class LocalLLMCore {
public:
  enum class Property { states, loadedEngineID, lastInferenceMs, lastUsedKVCache, isBenchmarking, benchmarkResults };

  LocalLLMCore(MainLoop& loop, std::shared_ptr<LlmRuntime> runtime);
  ~LocalLLMCore();
  LocalLLMCore(const LocalLLMCore&) = delete;
  LocalLLMCore& operator=(const LocalLLMCore&) = delete;

  // Told after a property really changed (main loop).
  std::function<void(Property)> onChange;

  // Engine states and loading.
  ModelState state(LocalLLMEngineID engine) const;
  const std::map<LocalLLMEngineID, ModelState>& states() const { return states_; }
  std::optional<LocalLLMEngineID> loadedEngineID() const { return loadedEngineID_; }
  std::optional<std::int64_t> lastInferenceMs() const { return lastInferenceMs_; }
  bool lastUsedKVCache() const { return lastUsedKVCache_; }
  bool isBenchmarking() const { return isBenchmarking_; }
  const std::vector<BenchmarkSample>& benchmarkResults() const { return benchmarkResults_; }

  void refreshDiskStates();
  std::vector<std::filesystem::path> possibleCacheDirectories(LocalLLMEngineID engine) const;
  std::optional<std::filesystem::path> cachedModelDirectory(LocalLLMEngineID engine) const;
  void downloadOrLoad(LocalLLMEngineID engine, std::function<void()> done = {});
  // Stops the engine's running download; the engine is then not downloaded again.
  void cancelDownload(LocalLLMEngineID engine);
  void unloadCurrentMLX();
  void deleteCachedModel(LocalLLMEngineID engine);

  // Threads for a model: at most cores - 2; `limit` 0 means that maximum.
  void setThreadLimit(int limit);
  int threads() const { return threads_; }
  static int maximumThreads();

  // Refinement; never fails.
  void refine(RefineRequest request, std::function<void(RefinementResult)> done);
  // At a dictation's start: the loaded model processes the part of the refinement prompt
  // that comes before the spoken words while the user speaks. Returns at once.
  void prefill(PrefillRequest request);

  // Warm-up and benchmark.
  void warmUpIfCached(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary,
                      std::function<void()> done = {});
  void prewarmStandardPrompt(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary,
                             std::function<void()> done = {});
  void runLiveBenchmark(MurvelSettings settings, std::vector<DictionaryEntry> dictionary,
                        std::function<void()> done = {});

  // Pure helpers of the generation.
  static std::string stripRepeatedContext(const std::string& output, const std::optional<std::string>& previousContext);
  static int maxNewTokens(std::size_t characters);
  static std::chrono::milliseconds timeLimit(bool isCommand, std::string_view cleaned);
  static std::string sessionKey(LocalLLMEngineID engine, const std::string& systemPrompt);
  std::size_t prefixSessionCount() const { return prefixSessions_.size(); }

private:
  struct Generation;
  void setState(LocalLLMEngineID engine, ModelState s);
  void setLoaded(std::optional<LocalLLMEngineID> engine);
  void setLastInference(std::int64_t ms, bool reused);
  void setBenchmarking(bool on);
  bool isLoaded(LocalLLMEngineID engine) const { return loadedEngineID_ == engine && activeContainer_ != nullptr; }
  // Runs `task` on the main loop later unless this service is gone by then.
  void later(std::function<void()> task);
  std::function<void(std::function<void()>)> poster();

  void refineWithEngine(std::shared_ptr<Generation> g);
  void generateWithHubModel(std::shared_ptr<Generation> g);
  void finishFallback(std::shared_ptr<Generation> g);
  void runBenchmarkSample(std::size_t index, MurvelSettings settings, std::vector<DictionaryEntry> dictionary,
                          std::function<void()> done);

  MainLoop& loop_;
  std::shared_ptr<LlmRuntime> runtime_;
  ModelFolders folders_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The runtime's threads post through this; it forgets the loop when this service
  // goes, since a runtime thread may still finish its work after the loop is gone.
  struct PostGate {
    std::mutex mutex;
    MainLoop* loop = nullptr;
  };
  std::shared_ptr<PostGate> gate_;

  std::map<LocalLLMEngineID, ModelState> states_;
  std::optional<LocalLLMEngineID> loadedEngineID_;
  std::optional<std::int64_t> lastInferenceMs_;
  bool lastUsedKVCache_ = false;
  bool isBenchmarking_ = false;
  std::vector<BenchmarkSample> benchmarkResults_;
  std::shared_ptr<LlmContainer> activeContainer_;
  std::map<std::string, std::shared_ptr<LlmSession>> prefixSessions_;
  int threads_ = 1;
  // The language of the last plain dictation: the guess for the next one's prompt while
  // it is spoken, when the language is detected.
  FastCleaner::DetectedLanguage lastDictationLanguage_ = FastCleaner::DetectedLanguage::german;
  std::stop_source prefillStop_;
  // Callers waiting for a load that is under way, per engine.
  std::map<LocalLLMEngineID, std::vector<std::function<void()>>> pendingLoads_;
};

}  // namespace murvel::llmcore
