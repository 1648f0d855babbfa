// What the language-model service needs of a runtime: load a model container for an
// engine, chat sessions on it, and the disk. The application uses llama.cpp behind the
// hub client (llama_llm_runtime.h); tests use a fake.
//
// Completion and progress callbacks may run on any thread; the service moves them to
// its main loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/llm_core/engine_models.h"
#include "runtime/llm/chat_model.h"

namespace murvel::llmcore {

class LlmSession {
public:
  virtual ~LlmSession() = default;
  // A session that shares this one's processed instructions and has no conversation.
  virtual std::shared_ptr<LlmSession> fork() const = 0;
  virtual void setParams(const llm::GenerationParams& params) = 0;
  // Answers one user message. `done` gets the whole answer, or nothing when the
  // generation failed or `stop` fired first.
  virtual void respond(std::string userMessage, std::stop_token stop,
                       std::function<void(std::optional<std::string> answer)> done) = 0;
  // Processes the instructions and `userStart`, the known beginning of a user message
  // still to come, ahead of it: a later answer whose prompt begins with them is faster and
  // the same. Returns at once; the work yields to every request made after it.
  virtual void prefill(std::string userStart, std::stop_token stop) = 0;
};

class LlmContainer {
public:
  virtual ~LlmContainer() = default;
  virtual std::shared_ptr<LlmSession> newSession(std::string instructions, const llm::GenerationParams& params,
                                                 const llm::TemplateOptions& options) = 0;
};

class LlmRuntime {
public:
  virtual ~LlmRuntime() = default;

  struct LoadResult {
    std::shared_ptr<LlmContainer> container;  // empty on failure
    std::string error;                        // German, shown to the user
    bool cancelled = false;                   // stopped by cancelLoad()
  };
  // Fetches the engine's model file when it is not on disk (progress: fraction of the
  // download) and loads it. `localFile` is the file found on disk, if any.
  virtual void load(const EngineModel& model, std::optional<std::filesystem::path> localFile,
                    std::function<void(double fraction)> progress, std::function<void(LoadResult)> done) = 0;

  // Stops the running download, which then ends with `cancelled`.
  virtual void cancelLoad() {}
  // Threads per model for later requests (already clamped by the service).
  virtual void setThreads(int threads) = 0;

  // Where the hub cache and the application's own model folder lie.
  virtual ModelFolders folders() const = 0;

  // The operating system's own language model: there is none on Linux.
  virtual bool systemModelAvailable() const { return false; }
};

}  // namespace murvel::llmcore
