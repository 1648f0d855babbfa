// The language-model runtime of the application: model files from the hub client,
// inference on llama.cpp. Loads run one after another on a thread of their own.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/llm_core/llm_runtime_port.h"
#include "app/llm_core/model_pins.h"
#include "runtime/hub/hub_client.h"

namespace murvel::llmcore {

class LlamaLlmRuntime : public LlmRuntime {
public:
  explicit LlamaLlmRuntime(hub::HubConfig hub = {}, llm::ModelOptions options = {});
  ~LlamaLlmRuntime() override;

  void load(const EngineModel& model, std::optional<std::filesystem::path> localFile,
            std::function<void(double)> progress, std::function<void(LoadResult)> done) override;
  void cancelLoad() override;
  void setThreads(int threads) override;
  ModelFolders folders() const override;

  // Loads a GGUF file as a container directly (used by load, tests and the bench).
  static std::shared_ptr<LlmContainer> containerFor(std::shared_ptr<llm::ChatModel> model);

private:
  void run();
  hub::HubClient hub_;
  ModelPins pins_;  // used on the worker thread only
  llm::ModelOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::weak_ptr<llm::ChatModel>> models_;
  bool stopping_ = false;
  std::string runtimeError_;  // set when the libraries do not fit their headers
  std::stop_source stop_;
  std::shared_ptr<std::stop_source> currentLoad_;  // the running load's own stop
  std::thread worker_;
};

}  // namespace murvel::llmcore
