/*
 * Tracks for each engine whether its model is on disk, loading or in memory, and runs warm-ups and
 * the benchmark on the loaded one. downloadOrLoad is the path that fills activeContainer_, and
 * unloadCurrentMLX drops it together with the prefix sessions made from it. Callbacks from the
 * runtime pass through poster() and then change state on the main loop, where the setters tell
 * onChange only about real changes. Warm-up leaves a session in prefixSessions_ that refine can
 * later fork, and the benchmark sends its samples through refine itself.
 */
#include "app/llm_core/local_llm_core.h"

#include <algorithm>

#include "core/log.h"
#include "core/text/prompt_builder.h"
#include "runtime/llm/llama_runtime.h"

namespace murvel::llmcore {

LocalLLMCore::LocalLLMCore(MainLoop& loop, std::shared_ptr<LlmRuntime> runtime)
    : loop_(loop), runtime_(std::move(runtime)), folders_(runtime_->folders()), gate_(std::make_shared<PostGate>()) {
  gate_->loop = &loop_;
  threads_ = maximumThreads();
  runtime_->setThreads(threads_);
  // onChange cannot be set yet, so these first states are stored without a notification.
  refreshDiskStates();
}

LocalLLMCore::~LocalLLMCore() {
  *alive_ = false;
  // Waits for a runtime thread that is just posting; once the pointer is cleared, later posts are
  // dropped. Tasks already queued are stopped by alive_ instead.
  std::lock_guard lock(gate_->mutex);
  gate_->loop = nullptr;
}

// For callers on the main loop: it uses loop_ directly, without the gate. An empty task is
// dropped, so optional callbacks can be passed unchecked.
void LocalLLMCore::later(std::function<void()> task) {
  if (!task) return;
  std::weak_ptr<bool> alive = alive_;
  loop_.post([alive, task = std::move(task)] {
    if (auto a = alive.lock(); a && *a) task();
  });
}

// The returned function holds the gate and a weak alive_, not the service, so a runtime thread may
// keep and call it after the service is gone.
std::function<void(std::function<void()>)> LocalLLMCore::poster() {
  std::weak_ptr<bool> alive = alive_;
  return [alive, gate = gate_](std::function<void()> task) {
    // Held across the post, so the destructor cannot clear the loop between the check and its use.
    std::lock_guard lock(gate->mutex);
    if (!gate->loop) return;
    gate->loop->post([alive, task = std::move(task)] {
      if (auto a = alive.lock(); a && *a) task();
    });
  };
}

ModelState LocalLLMCore::state(LocalLLMEngineID engine) const {
  auto it = states_.find(engine);
  return it == states_.end() ? ModelState::notDownloaded() : it->second;
}

void LocalLLMCore::setState(LocalLLMEngineID engine, ModelState s) {
  auto it = states_.find(engine);
  if (it != states_.end() && it->second == s) return;
  states_.insert_or_assign(engine, std::move(s));
  // Called after the write and inside the caller's own step, so a listener reads the new state but
  // may see the service halfway through a load or unload.
  if (onChange) onChange(Property::states);
}

void LocalLLMCore::setLoaded(std::optional<LocalLLMEngineID> engine) {
  if (loadedEngineID_ == engine) return;
  loadedEngineID_ = engine;
  if (onChange) onChange(Property::loadedEngineID);
}

void LocalLLMCore::setLastInference(std::int64_t ms, bool reused) {
  if (lastInferenceMs_ != ms) {
    lastInferenceMs_ = ms;
    if (onChange) onChange(Property::lastInferenceMs);
  }
  // Told separately: a listener hearing about lastInferenceMs still reads the previous
  // lastUsedKVCache_.
  if (lastUsedKVCache_ != reused) {
    lastUsedKVCache_ = reused;
    if (onChange) onChange(Property::lastUsedKVCache);
  }
}

void LocalLLMCore::setBenchmarking(bool on) {
  if (isBenchmarking_ == on) return;
  isBenchmarking_ = on;
  if (onChange) onChange(Property::isBenchmarking);
}

std::vector<std::filesystem::path> LocalLLMCore::possibleCacheDirectories(LocalLLMEngineID engine) const {
  auto m = engineModel(engine);
  return m ? llmcore::possibleCacheDirectories(*m, folders_) : std::vector<std::filesystem::path>{};
}

std::optional<std::filesystem::path> LocalLLMCore::cachedModelDirectory(LocalLLMEngineID engine) const {
  auto m = engineModel(engine);
  return m ? llmcore::cachedModelDirectory(*m, folders_) : std::nullopt;
}

void LocalLLMCore::refreshDiskStates() {
  for (auto engine : allCases<LocalLLMEngineID>()) {
    if (engine == LocalLLMEngineID::appleIntelligence) {
      setState(engine,
               runtime_->systemModelAvailable() ? ModelState::ready(0) : ModelState::failed(kSystemModelUnavailable));
    } else if (engine == LocalLLMEngineID::fastCleanOnly) {
      setState(engine, ModelState::ready(0));
    } else if (isLoaded(engine)) {
      // A loaded engine that is already ready keeps its state, and with it the load time, which
      // ready(0) would overwrite.
      if (state(engine).kind() != ModelState::Kind::ready) setState(engine, ModelState::ready(0));
    } else {
      setState(engine, cachedModelDirectory(engine) ? ModelState::downloadedNotLoaded() : ModelState::notDownloaded());
    }
  }
}

// `done` carries no result and runs after success, failure and cancellation alike; callers check
// isLoaded afterwards.
void LocalLLMCore::downloadOrLoad(LocalLLMEngineID engine, std::function<void()> done) {
  if (!isMLX(engine)) {
    refreshDiskStates();
    later(std::move(done));
    return;
  }
  if (isLoaded(engine)) {
    later(std::move(done));
    return;
  }
  // A load of this engine is under way (a warm-up, say): wait for it instead of
  // loading the same model a second time.
  if (auto it = pendingLoads_.find(engine); it != pendingLoads_.end()) {
    if (done) it->second.push_back(std::move(done));
    return;
  }
  // The old model goes before the new load starts, so if that load fails, no hub model is loaded.
  if (loadedEngineID_ != engine) unloadCurrentMLX();  // one loaded model at a time
  auto model = engineModel(engine);
  if (!model) {
    setState(engine, ModelState::failed("Für dieses Sprachmodell ist keine Modelldatei eingetragen."));
    later(std::move(done));
    return;
  }
  auto local = cachedModelFile(*model, folders_);
  // Creates the entry even when `done` is empty: its presence is what marks the load as under way
  // for later calls and for cancelDownload.
  auto& waiting = pendingLoads_[engine];
  if (done) waiting.push_back(std::move(done));
  setState(engine, local ? ModelState::loading() : ModelState::downloading(0.02));
  auto start = loop_.now();
  // Progress that arrives after the load has ended must not undo its outcome.
  auto finished = std::make_shared<bool>(false);
  auto post = poster();
  // Both callbacks may run on a runtime thread, so they only post; `this` is used inside the
  // posted tasks, after the alive_ check.
  runtime_->load(
      *model, local,
      [this, post, engine, finished](double f) {
        post([this, engine, finished, f] {
          if (*finished) return;
          // 0.001 shows as 0.02, 0.5 as it is, and 0.997 already as loading, from where
          // cancelDownload no longer acts.
          setState(engine, f >= 0.995 ? ModelState::loading() : ModelState::downloading(std::max(f, 0.02)));
        });
      },
      [this, post, engine, finished, start](LlmRuntime::LoadResult r) {
        post([this, engine, finished, start, r = std::move(r)] {
          *finished = true;
          if (r.container) {
            // Another engine's load may have ended while this one ran: one loaded model
            // at a time, and that engine no longer shows as ready.
            if (loadedEngineID_ && *loadedEngineID_ != engine) unloadCurrentMLX();
            // Set before setLoaded, so that isLoaded already holds when listeners hear of the new
            // engine.
            activeContainer_ = r.container;
            setLoaded(engine);
            // The keys name engine and instructions but not the container, so a session of an
            // earlier container would otherwise be found for this one.
            prefixSessions_.clear();
            std::int64_t ms = elapsedMs(start, loop_.now());
            setState(engine, ModelState::ready(ms));
            logEvent("llm.model.loaded", {{"engine", std::string(rawValue(engine))}, {"ms", std::to_string(ms)}});
          } else if (r.cancelled) {
            logEvent("llm.model.cancelled", {{"engine", std::string(rawValue(engine))}});
            setState(engine,
                     cachedModelDirectory(engine) ? ModelState::downloadedNotLoaded() : ModelState::notDownloaded());
          } else {
            logEvent("llm.model.failed", {{"engine", std::string(rawValue(engine))}, {"error", r.error}});
            setState(engine,
                     ModelState::failed(r.error.empty() ? "Das Sprachmodell konnte nicht geladen werden." : r.error));
          }
          // Taken out and erased before the calls: a callback that asks for this engine again must
          // start afresh, not join a load that has ended or grow the list being walked.
          auto waiting = std::move(pendingLoads_[engine]);
          pendingLoads_.erase(engine);
          for (auto& callback : waiting) callback();
        });
      });
}

void LocalLLMCore::cancelDownload(LocalLLMEngineID engine) {
  // Only a download is stopped, not a load from disk. The state changes later, when the load
  // reports `cancelled`.
  if (pendingLoads_.count(engine) && state(engine).kind() == ModelState::Kind::downloading) runtime_->cancelLoad();
}

void LocalLLMCore::unloadCurrentMLX() {
  if (!loadedEngineID_) return;
  // Copied, because setLoaded below empties the optional.
  auto engine = *loadedEngineID_;
  prefillStop_.request_stop();
  // A stopped source stays stopped; without a new one, every later prefill would get a token that
  // is already cancelled.
  prefillStop_ = std::stop_source();
  prefixSessions_.clear();
  activeContainer_.reset();  // the memory goes when the last session holding it ends
  setLoaded(std::nullopt);
  setState(engine, cachedModelDirectory(engine) ? ModelState::downloadedNotLoaded() : ModelState::notDownloaded());
}

void LocalLLMCore::deleteCachedModel(LocalLLMEngineID engine) {
  if (!isMLX(engine)) return;
  if (loadedEngineID_ == engine) unloadCurrentMLX();
  if (auto m = engineModel(engine)) deleteModelFiles(*m, folders_);
  // The new state comes from looking at the disk again, not from assuming that the deletion
  // worked.
  refreshDiskStates();
}

int LocalLLMCore::maximumThreads() { return llm::defaultThreadCount(); }

void LocalLLMCore::setThreadLimit(int limit) {
  int max = maximumThreads();
  // With a maximum of 6, a limit of 0 or -1 gives 6, 4 stays 4 and 20 becomes 6. std::clamp needs
  // the maximum to be at least 1.
  threads_ = limit <= 0 ? max : std::clamp(limit, 1, max);
  runtime_->setThreads(threads_);
}

// Warm-up and benchmark.

namespace {

// Sent only to get the instructions processed; the answer is ignored.
constexpr const char* kWarmUpMessage = "<diktat>\nOk\n</diktat>";

struct Sample {
  const char* label;
  const char* spoken;
  const char* selected;  // nullptr: none
  std::size_t mode;      // index into the built-in modes
  const char* app;
};

// Modes 0 and 2 are used, so there must be at least three built-in modes, or at() throws. The last
// sample runs as a command only when the settings enable command mode; otherwise its selection is
// ignored.
constexpr Sample kSamples[] = {
    {"DE · Echtes Diktat",
     "Okay, jetzt hat es funktioniert und es wurde eingefügt. Auch dieser Text, den ich hier gerade am Sprechen bin, "
     "beziehungsweise die Nachricht an dich habe ich mir dem aufgenommen.",
     nullptr, 0, "Factory"},
    {"DE · Selbstkorrektur",
     "Also ähm ich komme am Montag nein warte am Dienstag gegen zehn vorbei und bringe die Unterlagen für kel maris mit",
     nullptr, 0, "Notes"},
    {"DE · Höfliche Mail", "Kannst du mir die Datei bis morgen schicken sonst schaffen wir die Deadline nicht", nullptr,
     2, "Mail"},
    {"EN · Clean & Fix",
     "Hey uh can you send me the quarterly report by Friday actually make that Thursday afternoon thanks", nullptr, 0,
     "Slack"},
    {"Befehl · Umschreiben", "Formuliere das höflich und professionell für eine Kunden-Mail um",
     "Hey schick mir mal die Rechnung rüber ich brauch die heute noch", 2, "Mail"},
};

}  // namespace

void LocalLLMCore::warmUpIfCached(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary,
                                  std::function<void()> done) {
  if (!isMLX(engine)) {
    refreshDiskStates();
    later(std::move(done));
    return;
  }
  if (isLoaded(engine)) {
    prewarmStandardPrompt(engine, std::move(dictionary), std::move(done));
    return;
  }
  if (!cachedModelDirectory(engine)) {
    setState(engine, ModelState::notDownloaded());  // the warm-up never downloads
    later(std::move(done));
    return;
  }
  downloadOrLoad(engine, [this, engine, dictionary = std::move(dictionary), done = std::move(done)]() mutable {
    // The load may have failed, and `done` must still run. It can be called directly, since this
    // callback already runs later on the main loop.
    if (isLoaded(engine)) prewarmStandardPrompt(engine, std::move(dictionary), std::move(done));
    else if (done) done();
  });
}

void LocalLLMCore::prewarmStandardPrompt(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary,
                                         std::function<void()> done) {
  if (!isLoaded(engine)) {
    later(std::move(done));
    return;
  }
  // Only the system part is used, so the spoken word does not matter. The key contains that whole
  // text: a refinement profits only if its instructions come out identical, dictionary included.
  auto prompt =
      PromptBuilder::dictationPrompt("Hallo", MurvelMode::builtInModes().front(), FastCleaner::DetectedLanguage::german,
                                     std::nullopt, dictionary, std::nullopt);
  std::string key = sessionKey(engine, prompt.system);
  if (prefixSessions_.count(key)) {
    later(std::move(done));
    return;
  }
  llm::GenerationParams params;
  // One token is enough, as the instructions are processed before it. The limit does not reach
  // real answers, because generateWithHubModel sets its own parameters on the fork.
  params.maxNewTokens = 1;
  llm::TemplateOptions options;
  // Must match templateOptions() in local_llm_refine.cpp, or forks of this session would use other
  // template options than new sessions do.
  if (isQwen3(engine)) options.enableThinking = false;
  // Holding the container keeps its address from being reused, so the comparison in the callback
  // reliably tells whether the model was replaced.
  auto container = activeContainer_;
  auto session = container->newSession(prompt.system, params, options);
  auto post = poster();
  // The empty stop token can never fire, so an unload does not interrupt a warm-up; its session is
  // then simply not kept.
  session->respond(kWarmUpMessage, {}, [this, post, key, session, container, done = std::move(done)](auto) {
    post([this, key, session, container, done] {
      // Kept whether the answer came or not; a model loaded since then has its own.
      if (activeContainer_ == container) prefixSessions_[key] = session;
      if (done) done();
    });
  });
}

void LocalLLMCore::runLiveBenchmark(MurvelSettings settings, std::vector<DictionaryEntry> dictionary,
                                    std::function<void()> done) {
  // A second call during a run starts nothing, and its `done` does not wait for the running
  // benchmark.
  if (isBenchmarking_) {
    later(std::move(done));
    return;
  }
  setBenchmarking(true);
  if (!benchmarkResults_.empty()) {
    benchmarkResults_.clear();
    if (onChange) onChange(Property::benchmarkResults);
  }
  runBenchmarkSample(0, std::move(settings), std::move(dictionary), std::move(done));
}

// Runs one sample and starts the next from its result, so samples never overlap. Since refine
// answers later from the loop, the calls do not pile up on the stack.
void LocalLLMCore::runBenchmarkSample(std::size_t index, MurvelSettings settings,
                                      std::vector<DictionaryEntry> dictionary, std::function<void()> done) {
  if (index >= std::size(kSamples)) {
    // Cleared before `done`, which may therefore start another run.
    setBenchmarking(false);
    if (done) done();
    return;
  }
  const Sample& s = kSamples[index];
  RefineRequest r;
  r.rawTranscript = s.spoken;
  if (s.selected) r.selectedText = std::string(s.selected);
  r.mode = MurvelMode::builtInModes().at(s.mode);
  r.appName = std::string(s.app);
  r.settings = settings;
  r.dictionary = dictionary;
  refine(std::move(r), [this, index, settings, dictionary, done](RefinementResult result) mutable {
    const Sample& s = kSamples[index];
    BenchmarkSample b;
    b.id = Uuid::random();
    b.label = s.label;
    // With a selection the input reads as the quoted instruction, an arrow and the selected text
    // in brackets; without one it is just the spoken text.
    b.input = s.selected ? std::string("\u201E") + s.spoken + "\u201C \u2192 [" + s.selected + "]" : s.spoken;
    b.output = result.text;
    // Counted from the start of the generation, so a model load that the first sample sets off is
    // not included.
    b.ms = result.llmMs;
    b.engineName = result.usedEngineName;
    b.kvCacheHit = lastUsedKVCache_;
    benchmarkResults_.push_back(std::move(b));
    if (onChange) onChange(Property::benchmarkResults);
    runBenchmarkSample(index + 1, std::move(settings), std::move(dictionary), std::move(done));
  });
}

}  // namespace murvel::llmcore
