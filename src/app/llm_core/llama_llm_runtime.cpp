/*
 * Runs model loads one at a time on a worker thread and wraps the loaded chat model in the
 * application's container and session interfaces. load() only queues a job; the job finds or
 * downloads the file, checks it against its pin, loads it and reports through done on the worker
 * thread. mutex_ guards the queue, the options, the list of loaded models and the stop source of
 * the running load, and is released during the slow steps and the callbacks.
 */
#include "app/llm_core/llama_llm_runtime.h"

#include "app/llm_core/model_failure_text.h"
#include "base/xdg.h"

namespace murvel::llmcore {

namespace {

class Session : public LlmSession {
public:
  explicit Session(std::shared_ptr<llm::ChatSession> s) : session_(std::move(s)) {}
  std::shared_ptr<LlmSession> fork() const override { return std::make_shared<Session>(session_->fork()); }
  void setParams(const llm::GenerationParams& params) override { session_->setParams(params); }
  void respond(std::string userMessage, std::stop_token stop,
               std::function<void(std::optional<std::string>)> done) override {
    // A failed answer reaches the caller as nullopt; the exception that came with it is dropped
    // here.
    session_->respond(std::move(userMessage), stop,
                      [done = std::move(done)](std::optional<llm::Answer> answer, std::exception_ptr) {
                        done(answer ? std::optional<std::string>(std::move(answer->text)) : std::nullopt);
                      });
  }
  void prefill(std::string userStart, std::stop_token stop) override {
    (void)session_->prefill(std::move(userStart), stop);
  }

private:
  std::shared_ptr<llm::ChatSession> session_;
};

class Container : public LlmContainer {
public:
  explicit Container(std::shared_ptr<llm::ChatModel> m) : model_(std::move(m)) {}
  std::shared_ptr<LlmSession> newSession(std::string instructions, const llm::GenerationParams& params,
                                         const llm::TemplateOptions& options) override {
    return std::make_shared<Session>(model_->newSession(std::move(instructions), params, options));
  }

private:
  std::shared_ptr<llm::ChatModel> model_;
};

// The commit of the hub snapshot that holds `file` (<repo>/snapshots/<commit>/<model.file>);
// empty for a file outside the hub cache.
std::string snapshotCommit(const std::filesystem::path& file, const EngineModel& model) {
  // Climbs one folder for each component of model.file. With "q4/m.gguf", the path
  // ".../snapshots/<commit>/q4/m.gguf" goes up twice to the commit folder, whose parent must be
  // named "snapshots".
  std::filesystem::path folder = file;
  for (const auto& part : std::filesystem::path(model.file)) {
    (void)part;
    folder = folder.parent_path();
  }
  if (folder.parent_path().filename() != "snapshots") return {};
  std::string commit = folder.filename().string();
  return hub::isValidRevision(commit) ? commit : std::string();
}

}  // namespace

LlamaLlmRuntime::LlamaLlmRuntime(hub::HubConfig hub, llm::ModelOptions options)
    : hub_(std::move(hub)), pins_(ModelFolders::standard().pinRecord), options_(std::move(options)) {
  // Checked at start: libraries that do not match their headers must never run.
  try {
    // A mismatch does not make construction fail; the text is kept and each later load reports it
    // without touching a model.
    llm::ensureRuntime(options_.backendFolder);
  } catch (const llm::LlmError& e) {
    runtimeError_ = chatRuntimeMismatchText();
  }
  // Started last, since the worker reads runtimeError_ without the lock and uses the other members
  // at once.
  worker_ = std::thread([this] { run(); });
}

LlamaLlmRuntime::~LlamaLlmRuntime() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the worker cannot miss it between testing the condition and
    // going to sleep. The running job is asked to stop and waited for; jobs still queued are
    // dropped without their done being called.
    stopping_ = true;
  }
  stop_.request_stop();
  wake_.notify_all();
  worker_.join();
}

std::shared_ptr<LlmContainer> LlamaLlmRuntime::containerFor(std::shared_ptr<llm::ChatModel> model) {
  return std::make_shared<Container>(std::move(model));
}

void LlamaLlmRuntime::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs unlocked because the job takes mutex_ itself, and so that load() and cancelLoad() stay
    // usable meanwhile.
    job();
  }
}

void LlamaLlmRuntime::load(const EngineModel& model, std::optional<std::filesystem::path> localFile,
                           std::function<void(double)> progress, std::function<void(LoadResult)> done) {
  std::lock_guard lock(mutex_);
  jobs_.push_back([this, model, localFile, progress = std::move(progress), done = std::move(done)] {
    LoadResult result;
    // Each load has its own stop source, so cancelling one leaves later loads alone. It is
    // published only once the job runs.
    auto cancel = std::make_shared<std::stop_source>();
    {
      std::lock_guard l(mutex_);
      currentLoad_ = cancel;
    }
    // Passes a shutdown on to this load; if the stop was requested already, the callback fires
    // right here.
    std::stop_callback onShutdown(stop_.get_token(), [cancel] { cancel->request_stop(); });
    if (!runtimeError_.empty()) {
      result.error = runtimeError_;
      done(std::move(result));
      return;
    }
    try {
      std::filesystem::path file;
      std::string commit;
      // A file already on disk skips the hub and is not recorded as a download, so deletion does
      // not treat it as ours on account of this load.
      if (localFile) {
        file = *localFile;
        commit = snapshotCommit(file, model);
      } else {
        hub::SnapshotRequest request;
        request.repository = model.repository;
        request.revision = model.revision;
        request.patterns = {model.file};
        // A file the hub now lists otherwise than the first copy is refused before a byte of it is fetched.
        // Before the first copy, the size the engine list names holds the listing.
        if (auto pin = pins_.pin(model)) request.pins[model.file] = {pin->size, pin->sha256};
        else if (model.size) request.pins[model.file] = {*model.size, {}};
        // Not on disk before: the snapshot entry is this download's, and only what this
        // application downloaded is ever deleted again.
        const std::filesystem::path snapshot = hub_.snapshot(request, progress, cancel->get_token());
        commit = snapshot.filename().string();
        recordDownload(model, folders(), hub_.cache().root(), commit);
        file = snapshot / model.file;
      }
      // Whatever lies in the cache now is held to the first copy before llama.cpp reads it.
      pins_.check(model, file, commit, cancel->get_token());
      // Copied under the lock because setThreads may change options_ from another thread while the
      // long load below runs.
      llm::ModelOptions options;
      {
        std::lock_guard l(mutex_);
        options = options_;
      }
      auto chat = llm::ChatModel::load(file, options);
      {
        std::lock_guard l(mutex_);
        // Held weakly: the list serves setThreads and must not keep a model in memory after its
        // container and sessions are gone.
        models_.push_back(chat);
      }
      result.container = containerFor(std::move(chat));
    } catch (const hub::HubError& e) {
      result.cancelled = e.kind() == hub::HubError::Kind::cancelled;
      result.error = e.what();
    } catch (...) {
      result.error = chatModelFailureText(std::current_exception());
    }
    {
      std::lock_guard l(mutex_);
      if (currentLoad_ == cancel) currentLoad_.reset();
    }
    done(std::move(result));
  });
  wake_.notify_one();
}

void LlamaLlmRuntime::cancelLoad() {
  // Reaches only the load now running; queued ones still start, and with none running nothing
  // happens.
  std::lock_guard lock(mutex_);
  if (currentLoad_) currentLoad_->request_stop();
}

void LlamaLlmRuntime::setThreads(int threads) {
  std::lock_guard lock(mutex_);
  // Applies to later loads too. Models already freed are dropped from the list on the way.
  options_.threads = threads;
  std::vector<std::weak_ptr<llm::ChatModel>> alive;
  for (auto& w : models_)
    if (auto m = w.lock()) {
      m->setThreads(threads);
      alive.push_back(w);
    }
  models_ = std::move(alive);
}

ModelFolders LlamaLlmRuntime::folders() const {
  ModelFolders f = ModelFolders::standard();
  // Uses the root the hub client really works with, so that lookup, recording and deletion agree
  // on the cache even when the client was configured with another folder.
  f.hubCache = hub_.cache().root();
  return f;
}

}  // namespace murvel::llmcore
