// A language-model runtime for service tests: loads and answers wait until the test
// completes them (or answer at once with a given function), and every call is recorded.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "app/llm_core/llm_runtime_port.h"

namespace murvel::testing {

class FakeLlmRuntime : public llmcore::LlmRuntime {
public:
  explicit FakeLlmRuntime(std::filesystem::path root);

  struct Load {
    llmcore::EngineModel model;
    std::optional<std::filesystem::path> localFile;
    std::function<void(double)> progress;
    std::function<void(LoadResult)> done;
  };
  struct Request {
    std::string instructions;
    llm::GenerationParams params;
    llm::TemplateOptions options;
    std::string user;
    bool forked = false;
    std::stop_token stop;
    std::function<void(std::optional<std::string>)> done;
    bool answered = false;
  };
  struct Prefill {
    std::string instructions;
    std::string userStart;
    bool forked = false;
    std::stop_token stop;
  };

  void load(const llmcore::EngineModel& model, std::optional<std::filesystem::path> localFile,
            std::function<void(double)> progress, std::function<void(LoadResult)> done) override;
  void setThreads(int threads) override { threads_ = threads; }
  void cancelLoad() override { ++cancels; }
  llmcore::ModelFolders folders() const override { return folders_; }

  // Finishes load number i with a container or with an error text.
  void finishLoad(std::size_t i, bool ok, const std::string& error = "kaputt");
  // Answers request number i (nothing: a failed generation).
  void answer(std::size_t i, std::optional<std::string> text);
  // When set, every request is answered at once with what it returns.
  std::function<std::optional<std::string>(const Request&)> autoAnswer;

  // Puts the engine's expected model file into the hub cache, as a download would
  // (recorded as this application's download).
  void placeModel(LocalLLMEngineID engine, std::optional<std::uint64_t> size = std::nullopt);

  std::vector<Load> loads;
  std::vector<std::shared_ptr<Request>> requests;
  std::vector<Prefill> prefills;
  int sessionsCreated = 0;
  int cancels = 0;
  int threads_ = 0;
  llmcore::ModelFolders folders_;
};

}  // namespace murvel::testing
